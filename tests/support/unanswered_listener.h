// A loopback address where a TCP connect is neither accepted nor refused: a listener whose
// backlog is full drops the connect's SYN, so the connect waits as for a host that is off.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "loopback_listener.h"

namespace tarvolin::test {

class UnansweredListener {
public:
    UnansweredListener() {
        uint16_t port = 0;
        listener_ = listenOnLoopback(0, port);
        if (listener_ < 0) return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        // Connections nobody accepts fill the backlog.
        for (int i = 0; i < 4; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            (void)connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers_.push_back(fd);
        }
        address_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
    ~UnansweredListener() {
        for (int fd : fillers_) close(fd);
        if (listener_ >= 0) close(listener_);
    }
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;

    bool ok() const { return !address_.empty(); }
    // "127.0.0.1:port"
    const std::string& address() const { return address_; }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    std::string address_;
};

} // namespace tarvolin::test
