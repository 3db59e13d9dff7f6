// The station simulator as a running server: Modbus TCP with any number of clients, Modbus RTU
// on a pseudo-terminal, and RTU frames over TCP as a serial device server carries them, served
// by one event loop on its own thread. Instead of answering on the pseudo-terminal it can play
// a bus conversation onto it, from a thread of its own. Or a fleet: many stations, each on
// Modbus TCP at a loopback address of its own, served by the same one loop.
//
// In-process use (tests, benchmarks):
//   SimulatorOptions o;
//   o.tcpPort = 0;       // any free port
//   o.pty = true;        // and a pseudo-terminal
//   Simulator sim(o);
//   std::string error;
//   if (!sim.start(error)) ...;
//   connect to 127.0.0.1:sim.tcpPort(), open sim.ptyPath();
//   sim.setFaults({.busyEvery = 1});
//   sim.lastDownload();  // the image of the last completed download
//   sim.withModule([](MeasuringModule& m) { return m.energyWh(); });  // the module at unit 30
//
// A fleet:
//   o.stations = 50;
//   o.tcpBase = "127.77.0.1:15020"; // station i at 127.77.0.(1+i):15020
//   ... start, then connect to sim.stationAddresses()[i];
//   sim.withStation(i, [](Station& s) { return s.reg(0); });
#pragma once

#include "sim/bus_playback.h"
#include "sim/line_match.h"
#include "sim/slave.h"
#include "sim/station.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvolin::sim {

struct SimulatorOptions {
    bool tcp = true;
    std::string tcpHost = "127.0.0.1";
    uint16_t tcpPort = 1502; // 0: any free port
    bool pty = false;
    std::string ptyLink;  // when set, a symbolic link to the pseudo-terminal at this path
    // RTU frames, CRC and all, over TCP connections (a serial device server's "raw" mode).
    bool rtuTcp = false;
    std::string rtuTcpHost = "127.0.0.1";
    uint16_t rtuTcpPort = 0; // 0: any free port
    std::string storeDir; // when set, completed downloads are written here as file<N>.bin
    StationConfig station;
    FaultConfig faults;
    // The stations on the line, one for each unit in this order; the first is `station`
    // (stationConfigs in station.h).
    std::vector<uint8_t> stationUnits = {kStationUnit};
    // When set, the pseudo-terminal answers only a program that has set its line this way;
    // otherwise that program reads garbage (line_match.h). Unset: any setting is answered.
    std::optional<LineSettings> ptyLine;
    // When set, the pseudo-terminal answers nothing: it plays a conversation of a master and
    // the stations' units (bus_playback.h). TCP endpoints serve as ever.
    std::optional<BusPlaybackOptions> playBus;
    // A fleet of this many stations in place of the Modbus TCP endpoint above: each answers at
    // the station unit on Modbus TCP at an address of its own from `tcpBase` on
    // (fleet_addresses.h), with the virtual units of `station` and the identity of its place
    // (fleetStationConfig). A fleet has no pseudo-terminal, no RTU over TCP and no further
    // station units. 0: no fleet.
    unsigned stations = 0;
    std::string tcpBase = "127.1.0.1:1502";
    // The measuring module's unit on every endpoint (in a fleet, beside each station, with a
    // serial number of its own); none: no module. It takes the place of a virtual unit of the
    // same address and must be none of the station units.
    std::optional<uint8_t> moduleUnit = kModuleUnit;
};

class Simulator {
public:
    explicit Simulator(SimulatorOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the endpoints and starts serving. False with the reason when one cannot be opened.
    bool start(std::string& error);
    // Stops serving and closes everything; also done by the destructor.
    void stop();

    uint16_t tcpPort() const { return tcpPort_; }
    // Where the fleet's stations listen, station i at [i] ("127.1.0.18:1502"); empty without a
    // fleet.
    const std::vector<std::string>& stationAddresses() const { return stationAddresses_; }
    uint16_t rtuTcpPort() const { return rtuTcpPort_; }
    const std::string& ptyPath() const { return ptyPath_; }

    void setFaults(const FaultConfig& faults);
    // Trace lines and operator notes (downloads, updates, clock changes), from the serving
    // thread. Set them before start().
    void setTrace(std::function<void(std::string_view)> trace);
    void setNotifier(std::function<void(std::string_view)> notifier);
    // Called from the playback's thread when a bus playback of a given length is over. Set it
    // before start().
    void setPlaybackFinished(std::function<void()> finished);

    // Answers the pseudo-terminal replaced by garbage because its line was set otherwise.
    unsigned garbageBursts() const { return garbageBursts_.load(); }
    // Bytes a bus playback has written so far.
    uint64_t playedBytes() const { return playback_ ? playback_->bytesWritten() : 0; }

    // Of the first station (in a fleet, station 0).
    std::optional<DownloadImage> lastDownload() const;
    std::size_t clientCount() const { return clients_.load(); }
    // Runs f on the station (in a fleet, on station `index`) while no request is being served.
    template <class F> auto withStation(F&& f) { return withStation(0, std::forward<F>(f)); }
    template <class F> auto withStation(std::size_t index, F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(cores_.at(index).station());
    }
    // Runs f on the measuring module (in a fleet, station `index`'s) while no request is being
    // served; there must be one.
    template <class F> auto withModule(F&& f) { return withModule(0, std::forward<F>(f)); }
    template <class F> auto withModule(std::size_t index, F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(*cores_.at(index).module());
    }

private:
    struct Loop;
    bool fleet() const { return options_.stations != 0; }
    bool openFleet(Loop& loop, std::string& error);
    // `core` names the fleet's station whose download it is.
    void storeImage(const DownloadImage& image, std::size_t core);
    // The units a bus playback lets talk: the stations, then the first one's virtual units.
    std::vector<uint8_t> playedUnits() const;
    void playbackDone();

    SimulatorOptions options_;
    mutable std::mutex mutex_; // guards cores_: their stations, faults and traces
    // The line's stations behind every endpoint; in a fleet, one for each station, behind its
    // address. Never resized after construction.
    std::vector<SlaveCore> cores_;
    std::vector<std::string> stationAddresses_;
    std::function<void(std::string_view)> notifier_;
    std::function<void()> playbackFinished_;
    std::unique_ptr<Loop> loop_;
    std::unique_ptr<BusPlayback> playback_;
    std::thread thread_;
    uint16_t tcpPort_ = 0;
    uint16_t rtuTcpPort_ = 0;
    std::string ptyPath_;
    std::atomic<std::size_t> clients_{0};
    std::atomic<unsigned> garbageBursts_{0};
};

} // namespace tarvolin::sim
