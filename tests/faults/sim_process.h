// The station simulator program run as a child process, so that a test can kill it outright
// (SIGKILL: no clean-up, its sockets and terminal simply vanish) and start it again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvolin::test {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess() { kill(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator program with Modbus TCP on 127.0.0.1:tcpPort (0: any free port) and
    // Modbus RTU on a pseudo-terminal linked at ptyLink, and waits until it serves both.
    bool start(uint16_t tcpPort, const std::string& ptyLink, const std::vector<std::string>& extra,
               std::string& error);
    void kill();

    uint16_t tcpPort() const { return tcpPort_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    uint16_t tcpPort_ = 0;
};

} // namespace tarvolin::test
