// The rules of a scan for devices on a line whose settings nobody wrote down: which settings
// and unit ids are tried in which order, how long one probe waits, and what an answer says about
// the line. Pure: no port, no clock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "comm/result_codes.h"
#include "comm/traffic.h"
#include "regmap/tables.h"

namespace tarvolin {

// One serial setting: the rate and the index of the parity box ("None", "Odd", "Even",
// "2Stop").
struct SerialSetting {
    uint32_t baud = 19200;
    uint8_t parityIndex = 0;
    bool operator==(const SerialSetting&) const = default;
};

// "19200 Even", "9600 2Stop".
std::string settingText(const SerialSetting& setting);

// The rates a scan offers, and the unit ids a Modbus serial line can address.
inline constexpr uint32_t kScanRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr uint8_t kFirstUnit = 1;
inline constexpr uint8_t kLastUnit = 247;

// The settings to try, most likely first, so that finding a station costs the fewest probes:
// the rates by how common they are on Modbus lines (19200, the station's own and the Modbus
// default, then 9600, 38400, 115200, 57600, 4800, 2400, 1200; rates of the user's own after
// them in the order given), and for each rate the parities Even (the Modbus default), None, Odd,
// 2Stop. Rates or parities given twice are tried once; a parity index above 3 is left out.
std::vector<SerialSetting> settingsOrder(std::span<const uint32_t> rates,
                                         std::span<const uint8_t> parities);

enum class ScanMode {
    findStation, // unit 1 at every setting, then the other ids; the first device ends the scan
    fullSweep,   // every id at every setting
};

struct ProbeStep {
    size_t setting = 0; // index into the settings (or the addresses) scanned
    uint8_t unit = 1;
};

// The probes in the order they go out. Both modes keep to one setting as long as they can,
// since changing it means opening the port again. findStation: unit 1 (when among the units)
// at every setting, then the other units setting by setting; fullSweep: setting by setting,
// the units in the order given.
std::vector<ProbeStep> probeOrder(ScanMode mode, size_t settings, std::span<const uint8_t> units);

// "1-247", "1,5,7-9": unit ids from 1 to 247, each once, in the order written. False with the
// position (from 1) of the first character that is wrong.
bool parseUnitIds(const std::string& text, std::vector<uint8_t>& units, size_t& errorAt);

// The request every probe sends reads the station's identity registers (regmap/tables.h), one
// request a station always answers. Its bytes on a serial line (address, function, start,
// quantity, CRC), and the answer's.
inline constexpr size_t kProbeRequestBytes = 8;
inline constexpr size_t kProbeAnswerBytes = 5 + 2 * kIdentityRegisters;
// The longest answer an identification may bring.
inline constexpr size_t kLongestAnswerBytes = 256;

// Default time a device may take to start its answer.
inline constexpr uint32_t kDefaultDeviceLatencyMs = 50;

// How long a probe on a serial line waits for its answer, counted (as the line counts it) from
// when the request has left the line: the answer's own time on the wire at this setting, the
// 3.5 characters of silence that end it, and the device's latency, in whole milliseconds
// rounded up. 19200 Even, a 15-byte answer and 50 ms: 8.6 + 2 + 50 -> 61 ms.
uint32_t probeTimeoutMs(const SerialSetting& setting, size_t answerBytes, uint32_t latencyMs);
// What one silent probe costs at a setting, in microseconds: the request's time on the wire,
// the quiet time before it and the probe's time-out. The sum over a sweep is the time a silent
// line takes, which a scan's progress counts down from.
uint64_t silentProbeCostUs(const SerialSetting& setting, uint32_t latencyMs);

// Over TCP (a gateway, a serial device server, a device of its own) the network's delay and
// whatever line lies behind the gateway come on top of the device's latency.
inline constexpr uint32_t kNetworkAllowanceMs = 250;
uint32_t tcpProbeTimeoutMs(uint32_t latencyMs);

// What one probe found.
enum class ProbeVerdict {
    device,          // a whole answer from the unit asked (a good CRC on a serial line)
    deviceException, // a whole exception answer from it: a device is there
    gateway,         // exception 10 or 11: the gateway speaking, not a device
    badCrc,          // a frame of that unit whose CRC failed: nothing, but tallied
    garbage,         // bytes that make no frame of that unit: nothing, but tallied
    silent,          // nothing came
};

// The verdict on the result of a request of `unit` and `functionCode` (ModbusLink::exchange) and
// the bytes that came.
ProbeVerdict judgeProbe(uint8_t unit, uint8_t functionCode, ResultCode result,
                        std::span<const uint8_t> answer, Framing framing);
// The exception code of the unit's exception answer among the bytes that came; 0 when none.
uint8_t probeExceptionCode(uint8_t unit, uint8_t functionCode, std::span<const uint8_t> answer,
                           Framing framing);
// Whether a verdict counts as a device found.
constexpr bool isDevice(ProbeVerdict v) {
    return v == ProbeVerdict::device || v == ProbeVerdict::deviceException;
}
const char* verdictName(ProbeVerdict v);

// What a setting's probes heard: many bad frames at one rate hint at a device there at another
// parity (or another rate near it).
struct SettingTally {
    size_t probes = 0;
    size_t devices = 0;
    size_t badCrc = 0;
    size_t garbage = 0;
    size_t gateway = 0;
    void count(ProbeVerdict v);
    size_t badFrames() const { return badCrc + garbage; }
};

// The time left, from what the rest would take on a silent line and how the scan has gone so
// far: answers end probes early, so the plan is scaled by the ratio of time spent to time
// planned for what is done, never above 1.
uint64_t timeLeftMs(uint64_t plannedLeftUs, uint64_t plannedDoneUs, uint64_t spentUs);

// "192.168.0.10", "192.168.0.10:1502", "192.168.0.10-40", "192.168.0.10-40:1502": the addresses
// of a range, the last octet running; the port is 502 unless given. At most 256 addresses.
// False with a message for anything else.
bool expandAddressRange(const std::string& text, std::vector<std::string>& addresses,
                        std::string& error);

} // namespace tarvolin
