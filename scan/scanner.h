// A scan for devices: a serial port swept over settings and unit ids, the unit ids behind one
// TCP address (a gateway or a serial device server), or a range of TCP addresses, several
// connects at a time. Each probe is one request, tried once, with a time-out made for it
// (scan_rules.h); each device found is asked who it is. Runs on the caller's thread (the link's
// own), every wait ends at once on cancel(), and what it finds is told as it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "comm/protocol_times.h"
#include "scan/scan_results.h"
#include "scan/scan_rules.h"

namespace tarvolin {

class ModbusLink;
class TrafficSink;

struct ScanRequest {
    ScanTransport transport = ScanTransport::serial;
    ScanMode mode = ScanMode::fullSweep;
    // Serial: the port's path and the settings to try, in the order to try them.
    std::string port;
    std::vector<SerialSetting> settings;
    // TCP: "a.b.c.d:port" each; one address sweeps the units behind it, several are probed
    // `parallel` at a time.
    std::vector<std::string> addresses;
    unsigned parallel = 8;
    uint32_t connectTimeoutMs = 1000;
    std::vector<uint8_t> units;
    uint32_t latencyMs = kDefaultDeviceLatencyMs;
    // Ask each device found for its identification (43/14, 17).
    bool identify = true;
};

struct ScanProgress {
    size_t done = 0;  // probes made
    size_t total = 0; // probes planned
    std::string where; // the setting ("19200 Even") or the address being probed
    uint8_t unit = 0;
    uint64_t leftMs = 0;
    size_t found = 0;
};

enum class ScanEnd {
    finished,  // every probe was made (or the station was found)
    cancelled, // cancel() ended it
    failed,    // the port could not be opened: `error` says why
};

struct ScanOutcome {
    ScanEnd end = ScanEnd::finished;
    std::string error;
    std::vector<FoundDevice> devices;
    std::vector<SettingReport> settings; // serial: one per setting probed
};

struct ScanCallbacks {
    // Each from the thread that made the probe, one at a time; they must not wait.
    std::function<void(const ScanProgress&)> progress;
    std::function<void(const FoundDevice&)> found;
};

// Asks the unit who it is: Read Device Identification (43/14, basic objects) and Report Server
// ID (17), each tried once; what it answers goes into the device's fields. Stops between the
// two when `cancelled` is set. The link's time-outs are the caller's.
void askIdentification(ModbusLink& link, uint8_t unit, FoundDevice& device,
                       const std::atomic<bool>* cancelled = nullptr);

class Scanner {
public:
    Scanner();
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    ScanOutcome run(const ScanRequest& request, const ScanCallbacks& callbacks);
    // Any thread: ends the probe in flight and every one after it.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    // Every frame of the scan goes to the sink (the traffic monitor), if given, before run().
    void setTrafficSink(TrafficSink* sink) { sink_ = sink; }
    // Shorter connect and answer times for tests.
    void setTimesForTest(const ProtocolTimes& times) { testTimes_ = times; haveTestTimes_ = true; }

private:
    struct Progress;
    void serialScan(const ScanRequest& request, const ScanCallbacks& callbacks, ScanOutcome& out);
    void unitSweep(const ScanRequest& request, const ScanCallbacks& callbacks, ScanOutcome& out);
    void addressScan(const ScanRequest& request, const ScanCallbacks& callbacks, ScanOutcome& out);
    // Probes one unit on an open link; identifies it when it is a device, each answer waited
    // for identifyTimeoutMs.
    ProbeVerdict probe(ModbusLink& link, const ScanRequest& request, uint8_t unit,
                       uint32_t identifyTimeoutMs, FoundDevice& device);
    // A new link, cancelled at once when the scan already is; nullptr after cancel().
    std::shared_ptr<ModbusLink> makeLink();
    void dropLink(const std::shared_ptr<ModbusLink>& link);
    ProtocolTimes timesFor(uint32_t answerMs) const;

    std::atomic<bool> cancelled_{false};
    std::mutex linksMutex_;
    std::set<std::shared_ptr<ModbusLink>> links_;
    TrafficSink* sink_ = nullptr;
    ProtocolTimes testTimes_;
    bool haveTestTimes_ = false;
};

} // namespace tarvolin
