// Listens to a Modbus RTU line that another master drives, and never says a word on it: the
// port is opened for reading only, with RTS dropped, and nothing is ever written. A thread of
// its own reads what comes with the steady clock's time, cuts it into frames (rtu_splitter.h)
// and hands each to a TrafficSink as a TrafficEvent (listened_event.h), the same store and page
// the program's own traffic goes to. Stop ends it at once from any thread, however silent the
// line: its waits poll the canceller beside the port.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "comm/cancel.h"
#include "comm/traffic.h"
#include "monitor/rtu_splitter.h"

namespace tarvolin {

struct ListenSettings {
    std::string portPath; // a device path ("/dev/ttyUSB0"; portPathFromName makes one of "COM5")
    uint32_t baud = 19200;
    uint8_t parityIndex = 0; // the parity box: None, Odd, Even, 2Stop
    // Added to t3.5 before a silence counts: how long the USB adapter may hold bytes back.
    uint32_t toleranceUs = 20000;
    // How long a request waits for its answer when the master says nothing more after it.
    uint32_t answerTimeoutUs = 1000000;
};

enum class ListenOpen : uint8_t {
    opened,
    cannotOpen,       // the device could not be opened, or another program has it locked
    cannotConfigure,  // no terminal, or it refused the line settings
    alreadyListening, // stop first
};

struct ListenStart {
    ListenOpen outcome = ListenOpen::opened;
    int error = 0; // errno of the call that failed; 0 when opened
};

class LineListener {
public:
    // The sink is called from the listener's thread, one frame at a time, in line order; it
    // must outlive the listening.
    explicit LineListener(TrafficSink& sink) : sink_(sink) {}
    ~LineListener();
    LineListener(const LineListener&) = delete;
    LineListener& operator=(const LineListener&) = delete;

    // Opens the port and starts listening.
    ListenStart start(const ListenSettings& settings);
    // Any thread, the sink's included. No frame reaches the sink after it returns (called from
    // the sink: after the sink returns). What the splitter held undecided is dropped.
    void stop();

    // Between start and stop, unless the port went away.
    bool listening() const { return running_.load(std::memory_order_acquire); }
    // The port's device went away (a USB adapter pulled out), which ended the listening.
    bool lost() const { return lost_.load(std::memory_order_acquire); }
    uint64_t bytesHeard() const { return bytesHeard_.load(std::memory_order_relaxed); }

private:
    void run(int fd, SplitterSettings settings);
    void deliver(std::vector<SplitFrame> frames);

    TrafficSink& sink_;
    Canceller canceller_;
    std::mutex threadMutex_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> lost_{false};
    std::atomic<uint64_t> bytesHeard_{0};
    // The last request heard, for the answers that pair with it. The listener's thread only.
    std::vector<uint8_t> lastRequest_;
    uint64_t lastRequestSeq_ = UINT64_MAX;
};

} // namespace tarvolin
