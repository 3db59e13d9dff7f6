// The serial port as a plain byte pipe for Modbus RTU (POSIX termios), and as such the byte
// stream (byte_stream.h) of the RTU line on a serial line. Reads return at once with what has
// arrived; a write waits at most 1000 ms for the line. Messages go to standard output, as they
// stand, without a line break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

#include "byte_stream.h"
#include "input_queue.h"

namespace tarvolin {

constexpr int invalidComHandle = -1;

// "COM5" -> "/dev/ttyS4", "/dev/ttyUSB0" as it stands, "ttyUSB0" -> "/dev/ttyUSB0".
std::string portPathFromName(const std::string& name);

// Where the serial layer's own lines go ("Tarvolin /dev/ttyUSB0 opened", "Unable to open …"):
// standard output unless set; nullptr for nowhere, for a program whose standard output carries
// its data and which says itself what failed. Set it before the first open.
void setSerialMessageStream(std::FILE* stream);

// What the last serialOpen found wrong with the line speed, for the user's message.
struct LineSpeedFailure {
    bool failed = false; // false: the speed was not why the open failed (or it did not fail)
    uint32_t asked = 0;  // the baud rate asked for
    uint32_t set = 0;    // the rate the driver set instead; 0: refused, or no line speed at all
};

class Canceller;

// One serial port, and the byte stream of an RTU line on a serial line. Not locked: the line
// that owns it runs one transaction at a time. Every wait also ends when the canceller (if
// given) is cancelled.
class SerialPort final : public ByteStream {
public:
    explicit SerialPort(const Canceller* canceller = nullptr) : canceller_(canceller) {}
    ~SerialPort() override { serialClose(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // 1 = open (also when it already was), 0 = failed. parityIndex: 0 none, 1 odd, 2 even,
    // 3 none with two stop bits; anything else fails at the configuration step. A failure
    // after "opened" was printed leaves the port open: the caller closes it.
    // baud: a rate of Linux's standard list is set by its constant, any other by number
    // (termios2, line_speed.h). The speed the driver then runs at is read back; a rate it
    // refuses, or sets more than 2 % off, fails the configuration step, and
    // serialLineSpeedFailure() tells which.
    int serialOpen(const char* path, uint32_t baud, uint8_t parityIndex);
    LineSpeedFailure serialLineSpeedFailure() const { return speedFailure_; }

    // Bits one character takes on the line of the open port: start, 8 data, parity or second
    // stop bit, stop (characterBits in line_settings.h); 10 while no port is open.
    uint32_t serialCharacterBits() const { return characterBits_; }

    // 1 = closed now, 0 = nothing was open or the system reported an error.
    int serialClose();
    // File descriptor of the open port; invalidComHandle means closed.
    int comHandle() const { return comHandle_; }

    // Received bytes waiting to be read; 0 when no port is open.
    unsigned serialAvailable();
    // One waiting byte; 0 when, against the rule to ask serialAvailable() first, none is there.
    uint8_t serialReadByte();
    // Bytes written (all of them unless the line stayed blocked for 1000 ms or the wait was
    // cancelled), 0 on failure or when no port is open.
    int serialWrite(const uint8_t* bytes, int count);

    // Takes one waiting byte without blocking; false when none is waiting. Received bytes are
    // fetched from the system in chunks, so a long response costs a few reads, not one per byte.
    bool serialTryReadByte(uint8_t& byte);
    // Waits at most timeoutUs for a byte to arrive; true when one is waiting. With no port
    // open it simply lets the time pass.
    bool serialWaitReadable(uint32_t timeoutUs);

    // ---- The byte stream of the RTU line ------------------------------------------------------
    bool isOpen() const override { return comHandle_ != invalidComHandle; }
    void close() override { serialClose(); }
    int write(const uint8_t* bytes, int count) override { return serialWrite(bytes, count); }
    // Bytes taken by serialTryReadByte and not handed out yet come first. The port is waited on
    // first and read once bytes have come. A port that hangs up reports itself at once on every
    // wait: the read lets the time to the deadline pass instead.
    StreamRead read(uint8_t* area, size_t size, uint64_t deadlineUs) override;
    // The port's device has gone (a USB adapter pulled out): a read or write failed with EIO,
    // ENXIO or ENODEV, or the port hung up. Cleared by the next open.
    bool lost() const override { return gone_; }
    RtuCarrier carrier() const override { return RtuCarrier::serialLine; }
    uint32_t characterBits() const override { return characterBits_; }

private:
    void noteFailure(int error);
    bool configureLine(int fd, uint32_t baud, uint8_t parityIndex);
    ssize_t readInput(uint8_t* area, size_t size);
    bool failSpeed(uint32_t asked, uint32_t set);

    const Canceller* canceller_;
    int comHandle_ = invalidComHandle;
    // Bytes already taken from the system but not yet handed out. They count as waiting
    // input: serialAvailable() includes them and serialClose() drops them.
    InputQueue input_;
    LineSpeedFailure speedFailure_;
    uint32_t characterBits_ = 10;
    bool gone_ = false;
};

} // namespace tarvolin
