// The bytes under an RTU line: a serial port, or a TCP connection to a serial device server.
// A stream only moves bytes and tells when its device has gone; the RTU line on top keeps the
// framing, the CRC, the quiet time and the time-outs, the same over either. Every wait of a
// stream also ends when its canceller is cancelled, so that Close and quit never wait for a
// silent device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvolin {

// What carries the RTU frames, and so which timing the RTU line keeps on this side.
enum class RtuCarrier {
    // A serial line: the quiet time and each frame's time on the wire follow from the baud
    // rate, and the answer has rtuTimeoutMs from when the request has left the line.
    serialLine,
    // A TCP connection to a serial device server (RTU over TCP). The server keeps the line's
    // timing on its own side; here there is no line to keep quiet and no wire time, only what
    // is waiting is dropped before a request. The answer has the Modbus TCP time-out
    // (tcpTimeoutMs), since the network's delay and the server's own quiet times come on top of
    // the device's answer. A connection closed by the server ends the receive with -8.
    tcp,
};

// What one read of a stream came to.
struct StreamRead {
    enum class Outcome : uint8_t {
        bytes,     // count bytes (at least one) were read
        deadline,  // the deadline passed with nothing come
        cancelled, // the canceller ended the wait
        ended,     // the far end closed the stream: nothing will ever come (see ended())
    };
    Outcome outcome = Outcome::deadline;
    size_t count = 0;
};

class ByteStream {
public:
    virtual ~ByteStream() = default;

    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    // Writes count bytes, in one piece where the system takes them so; returns how many the
    // stream took: all of them unless it stayed blocked for its own bound (1000 ms) or the wait
    // was cancelled, 0 on failure or when the stream is closed.
    virtual int write(const uint8_t* bytes, int count) = 0;

    // Reads what has arrived, at most size bytes, in one read. With nothing there it waits for
    // bytes until deadlineUs on the steady clock of tickUs() (clock.h); a deadline already
    // reached only looks. `deadline` is reported only once that time has come, so a caller may
    // take it for its time-out. A closed stream lets the time pass.
    virtual StreamRead read(uint8_t* area, size_t size, uint64_t deadlineUs) = 0;

    // The device has gone and nothing more can come: a serial port whose device was pulled out
    // (EIO, ENXIO, ENODEV, a hang-up), or a TCP peer that closed or reset the connection. Set by
    // a read or write, cleared by the next open.
    virtual bool lost() const = 0;
    // The far end closed the stream, as a TCP peer does: every read ends at once from now on.
    // A serial line never ends; a port whose device has gone lets each wait run its course.
    virtual bool ended() const { return false; }

    virtual RtuCarrier carrier() const = 0;
    // Bits one character takes on the serial line this end drives (start, 8 data, parity or
    // second stop bit, stop), for a frame's time on the wire; 0 where there is no such line.
    virtual uint32_t characterBits() const { return 0; }
};

} // namespace tarvolin
