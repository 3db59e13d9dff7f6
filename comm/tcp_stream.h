// A connected TCP socket as the byte stream of an RTU line: RTU frames to and from a serial
// device server, which keeps the serial line's timing on its own side (RtuCarrier::tcp). The
// connection is made with connectTcpSocket (tcp_client.h), the cancellable connect that Modbus
// TCP uses too.
#pragma once

#include "byte_stream.h"

namespace tarvolin {

class Canceller;

class TcpStream final : public ByteStream {
public:
    // Owns the connected, non-blocking socket fd from here on. Every wait also ends when the
    // canceller (if given) is cancelled.
    explicit TcpStream(int fd, const Canceller* canceller = nullptr)
        : fd_(fd), canceller_(canceller) {}
    ~TcpStream() override { close(); }
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    bool isOpen() const override { return fd_ >= 0; }
    void close() override;
    int write(const uint8_t* bytes, int count) override;
    // The end of the connection, or its reset, ends the stream: reported as `ended` at once,
    // here and by every read after it.
    StreamRead read(uint8_t* area, size_t size, uint64_t deadlineUs) override;
    bool lost() const override { return ended_; }
    bool ended() const override { return ended_; }
    RtuCarrier carrier() const override { return RtuCarrier::tcp; }

private:
    StreamRead receive(uint8_t* area, size_t size);

    int fd_;
    const Canceller* canceller_;
    bool ended_ = false;
};

} // namespace tarvolin
