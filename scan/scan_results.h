// What a scan found, and the two files it exports: CSV for a spreadsheet, JSON for a script.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scan/scan_rules.h"

namespace tarvolin {

enum class ScanTransport { serial, modbusTcp, rtuOverTcp };
const char* transportName(ScanTransport t); // "rtu", "tcp", "rtu-tcp"

struct FoundDevice {
    ScanTransport transport = ScanTransport::serial;
    std::string address;     // the port's path, or "host:port"
    SerialSetting setting;   // serial lines only
    uint8_t unit = 1;
    ProbeVerdict verdict = ProbeVerdict::device;
    uint8_t exceptionCode = 0; // of the probe's exception answer

    // The station's identity registers, as the Data 1 grid shows them; empty unless the probe
    // was answered.
    bool stationIdentity = false;
    std::string serialNumber;
    std::string startDate;
    std::string firmware;
    std::string hardware;

    // Read Device Identification (43/14), where the device answers it.
    bool deviceId = false;
    std::string vendor;
    std::string productCode;
    std::string revision;

    // Report Server ID (17), where the device answers it.
    bool serverId = false;
    std::string serverIdHex;
    std::string serverText;
};

// One setting's tally, as exported.
struct SettingReport {
    SerialSetting setting;
    SettingTally tally;
};

// The identity registers of a probe's positive answer (register bytes, high byte first) into
// the device's fields; false when they are not the 10 bytes of registers 0 to 4.
bool readIdentityRegisters(std::span<const uint8_t> registerBytes, FoundDevice& device);

// A header line and one line per device, fields quoted where they must be.
std::string scanResultsCsv(std::span<const FoundDevice> devices);
// {"devices": [...], "settings": [...]}: every field of every device, and the tally of every
// setting probed.
std::string scanResultsJson(std::span<const FoundDevice> devices,
                            std::span<const SettingReport> settings);

} // namespace tarvolin
