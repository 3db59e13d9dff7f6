// The simulated receiving station: its registers, clock, log, console, radio FIFO, the radio
// network behind it, firmware download and update, and the virtual module units it serves.
// No input or output happens here; the transports feed it requests, and it reads the time
// only from advanceTo().
#pragma once

#include "sim/device_identity.h"
#include "sim/download_receiver.h"
#include "sim/modbus.h"
#include "sim/radio_fifo.h"
#include "sim/radio_network.h"
#include "sim/station_map.h"
#include "sim/text_channels.h"
#include "sim/wire.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::sim {

// File numbers of the station's file-record services.
enum StationFile : uint16_t {
    fileConsole = 2,
    fileLog = 3,
    fileRemote = 4,
    fileFifo = 7,
};

struct StationConfig {
    std::vector<uint8_t> virtualUnits = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    int64_t startMs = 0;         // real time (UTC milliseconds) at which the station starts;
                                 // the simulator puts 0 to the current time
    uint8_t unit = kStationUnit; // the station's own address on the line
    StationIdentity identity = stationIdentity(0);
};

// The stations of a line, one for each of `stationUnits` in order (none: the one of `first`).
// The first keeps everything of `first` but its unit; each later one is a station of its own
// with the identity of its place in the list, the same start time and no virtual units.
std::vector<StationConfig> stationConfigs(const StationConfig& first,
                                          std::span<const uint8_t> stationUnits);

// Station `index` of a fleet, where each station has an address of its own and answers at the
// station unit: the first is `first`, each later one the same station (virtual units and start
// time) with the identity of its place.
StationConfig fleetStationConfig(const StationConfig& first, std::size_t index);

class Station {
public:
    explicit Station(StationConfig config = {});

    // Moves the station to real time `realMs` (UTC milliseconds): living values, receptions
    // of the radio receiver, update progress. Earlier times than the last are ignored.
    void advanceTo(int64_t realMs);

    // Units that answer: the station and the present virtual units.
    bool answers(uint8_t unit) const;
    uint8_t unit() const { return config_.unit; }
    // Who a unit that answers says it is (functions 17 and 43); nothing for another unit.
    std::optional<UnitIdentity> identity(uint8_t unit) const;

    // The four services. Each returns an exception code, exNone on success; `out` receives
    // register bytes (high byte first) or record data.
    uint8_t readInputRegisters(uint8_t unit, uint16_t start, uint16_t quantity, Bytes& out);
    uint8_t writeRegisters(uint8_t unit, uint16_t start, uint16_t quantity,
                           std::span<const uint8_t> data);
    // Checks that a read of `words` registers from the file may be made, consuming nothing.
    uint8_t checkFileRead(uint8_t unit, uint16_t file, uint16_t record, uint16_t words) const;
    uint8_t readFileRecord(uint8_t unit, uint16_t file, uint16_t record, uint16_t words,
                           Bytes& out);
    uint8_t checkFileWrite(uint8_t unit, uint16_t file, uint16_t record,
                           std::span<const uint8_t> data) const;
    uint8_t writeFileRecord(uint8_t unit, uint16_t file, uint16_t record,
                            std::span<const uint8_t> data);

    // Station time (UTC milliseconds): the real time plus what setting the clock moved it by.
    int64_t stationTimeMs() const { return realMs_ + clockOffsetMs_; }
    uint16_t reg(uint16_t address) const { return map_.registers.get(address); }
    void addLog(std::string_view text);
    void countRequest() { ++requests_; }

    const std::optional<DownloadImage>& lastDownload() const { return download_.completed(); }
    const RadioNetwork& radio() const { return radio_; }

    // Called with each completed download image, and with each line the station logs that an
    // operator watching the simulator should see (downloads, updates, clock changes).
    void setDownloadHook(std::function<void(const DownloadImage&)> hook) {
        downloadHook_ = std::move(hook);
    }
    void setNotifier(std::function<void(std::string_view)> notifier) {
        notifier_ = std::move(notifier);
    }

private:
    VirtualUnit* virtualUnit(uint8_t unit);
    const VirtualUnit* virtualUnit(uint8_t unit) const;
    uint8_t writeStation(uint16_t start, uint16_t quantity, std::span<const uint8_t> data);
    void refresh();
    void receptions();
    void progressUpdate();
    void runConsole(std::span<const uint8_t> data);
    uint8_t receiveDownload(uint16_t file, uint16_t record, std::span<const uint8_t> data);
    void notify(std::string_view text);

    StationConfig config_;
    RadioNetwork radio_;
    StationMap map_;
    std::map<uint8_t, VirtualUnit> units_;
    EventLog log_;
    ConsoleOutput console_;
    RadioFifo fifo_;
    DownloadReceiver download_;

    int64_t realMs_ = 0;
    int64_t lastRefreshMs_ = -1;
    int64_t clockOffsetMs_ = 0;
    int64_t nextReceptionMs_ = 0;
    std::size_t receptionTurn_ = 0;
    uint8_t telegramSequence_ = 0;
    int64_t updateStartMs_ = -1; // real time an update began, -1 when none runs
    unsigned requests_ = 0;

    std::function<void(const DownloadImage&)> downloadHook_;
    std::function<void(std::string_view)> notifier_;
};

} // namespace tarvolin::sim
