// Devices that take every request and never answer: a loopback Modbus TCP listener that
// accepts connections and reads what comes, and a pseudo-terminal whose other end reads what
// comes. Each counts the requests it has taken, on a thread of its own.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tarvolin::bench {

class SilentTcpDevice {
public:
    SilentTcpDevice() = default;
    ~SilentTcpDevice();
    SilentTcpDevice(const SilentTcpDevice&) = delete;
    SilentTcpDevice& operator=(const SilentTcpDevice&) = delete;

    // Listens on 127.0.0.1 at a free port.
    bool start();
    // "127.0.0.1:PORT"
    const std::string& address() const { return address_; }
    // Modbus TCP requests (MBAP frames) taken so far, over every connection.
    int requests() const { return requests_.load(); }

private:
    void run();

    int listener_ = -1;
    int wake_ = -1;
    std::string address_;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

class SilentRtuDevice {
public:
    SilentRtuDevice() = default;
    ~SilentRtuDevice();
    SilentRtuDevice(const SilentRtuDevice&) = delete;
    SilentRtuDevice& operator=(const SilentRtuDevice&) = delete;

    // Opens a pseudo-terminal pair; the terminal side stays open here too, so that the line
    // never hangs up between a Close and the next Open.
    bool start();
    // The terminal side, for the program's port box.
    const std::string& path() const { return path_; }
    // Frames taken so far: bytes that came after at least 20 ms of silence start a frame.
    int requests() const { return requests_.load(); }

private:
    void run();

    int master_ = -1;
    int terminal_ = -1;
    int wake_ = -1;
    std::string path_;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

} // namespace tarvolin::bench
