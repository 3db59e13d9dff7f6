// A pseudo-terminal pair standing in for a serial line. The engine opens devicePath() as its
// port; the test's end of the line is master().
#pragma once

#include <string>

namespace tarvolin::test {

class PtyPair {
public:
    // Opens the pair, both ends in raw mode (no echo, no line editing, 8 bits through).
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && device_ >= 0; }
    int master() const { return master_; }
    // The device side stays open here for the pair's whole life, so the master never sees a
    // hang-up while the engine has the port closed.
    int device() const { return device_; }
    const std::string& devicePath() const { return devicePath_; }

    // The device goes away, as a USB adapter pulled out: the master side closes and the port
    // reads EIO from then on.
    void unplug();

    // Bytes written on the master side that the device side has not read yet.
    int unreadByDevice() const;
    // Waits until the device side has read everything written to it; false on time-out.
    // Meant for writes just made: they get a moment to reach the device side first.
    bool waitUntilDeviceRead(int timeoutMs) const;

private:
    int master_ = -1;
    int device_ = -1;
    std::string devicePath_;
};

} // namespace tarvolin::test
