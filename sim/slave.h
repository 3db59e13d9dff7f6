// The station as a Modbus slave on a transport: whole request frames in, answer frames out,
// with the faults a test or a demonstration asks for and a hex trace of the traffic.
#pragma once

#include "sim/measuring_module.h"
#include "sim/request_handler.h"
#include "sim/station.h"
#include "sim/wire.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::sim {

// One RTU request frame (address, PDU, CRC) to the answer frame, or nothing: a bad CRC, a
// frame too short to hold address, function code and CRC, or a request that gets no answer.
std::optional<Bytes> answerRtu(Station& station, std::span<const uint8_t> frame);
// One Modbus TCP request (MBAP header and PDU) to the answer, or nothing.
std::optional<Bytes> answerTcp(Station& station, std::span<const uint8_t> adu);

// Faults on demand. Counts run over the requests to units that answer, from 1.
struct FaultConfig {
    unsigned busyEvery = 0;    // every Nth request answered with exception 6, not carried out
    unsigned silentEvery = 0;  // every Nth request gets no answer and is not carried out
    unsigned corruptEvery = 0; // every Nth answer on the serial line with a wrong CRC
    unsigned delayMs = 0;      // every answer sent this much later
    bool singleBytes = false;  // TCP answers written one byte at a time
    unsigned closeAfter = 0;   // a TCP connection closed once it has had N answers
};

enum class Transport { Rtu, Tcp };

struct Reply {
    std::optional<Bytes> frame; // nothing: no answer
    unsigned delayMs = 0;
    bool singleBytes = false;
};

// The stations of a line (one, unless more are asked for) behind one transport, and the
// measuring module on a unit of its own when there is one.
class SlaveCore {
public:
    explicit SlaveCore(StationConfig config = {}) : SlaveCore(std::move(config), {}) {}
    // One station for each of `stationUnits` (stationConfigs): the first is `config` at the
    // first unit listed, with its virtual units; none listed is the same as `config` alone.
    // With `module`, the measuring module answers at its unit, which is no virtual unit of the
    // first station then; a station unit must not be the module's.
    SlaveCore(StationConfig config, std::span<const uint8_t> stationUnits,
              std::optional<ModuleConfig> module = std::nullopt);

    // The first station: the one with the virtual units.
    Station& station() { return stations_.front(); }
    const Station& station() const { return stations_.front(); }
    std::span<Station> stations() { return stations_; }
    // The station that answers `unit`, or none.
    Station* stationFor(uint8_t unit);
    // The measuring module, or none.
    MeasuringModule* module() { return module_ ? &*module_ : nullptr; }

    // Setting faults starts their counts afresh.
    void setFaults(const FaultConfig& faults);
    const FaultConfig& faults() const { return faults_; }
    // Receives one line per request and per answer: "<tag> < 01 04 ..." and "<tag> > ...".
    void setTrace(std::function<void(std::string_view)> trace) { trace_ = std::move(trace); }

    // `realMs` is the real time (UTC milliseconds) at which the request arrived.
    Reply serve(Transport transport, std::span<const uint8_t> request, int64_t realMs,
                std::string_view tag);

    // One trace line of the transport's own: "<tag> <direction> <hex>  (<note>)".
    void traceLine(std::string_view tag, char direction, std::span<const uint8_t> bytes,
                   std::string_view note = {});

private:
    std::vector<Station> stations_; // never resized after construction
    std::optional<MeasuringModule> module_;

    FaultConfig faults_;
    unsigned counted_ = 0;
    std::function<void(std::string_view)> trace_;
};

} // namespace tarvolin::sim
