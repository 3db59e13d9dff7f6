// The serial port at a real peer: the engine opens the device side of a pseudo-terminal pair,
// the test reads and writes the master side.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "comm/line_settings.h"
#include "comm/line_speed.h"
#include "comm/serial_port.h"
#include "support/pty_pair.h"

using namespace tarvolin;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

class SerialPortTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    void TearDown() override { port.serialClose(); }

    std::string path() const { return pty.devicePath(); }

    // Reads n bytes from the master side, waiting on the descriptor for each chunk.
    std::vector<uint8_t> readMaster(size_t n) {
        std::vector<uint8_t> got;
        while (got.size() < n) {
            pollfd pfd{pty.master(), POLLIN, 0};
            if (poll(&pfd, 1, 2000) <= 0) break;
            uint8_t chunk[512];
            ssize_t r = read(pty.master(), chunk, std::min(sizeof chunk, n - got.size()));
            if (r > 0) got.insert(got.end(), chunk, chunk + r);
        }
        return got;
    }

    // Takes n bytes through the engine's read operations, waiting for each on the port.
    std::vector<uint8_t> readEngine(size_t n) {
        std::vector<uint8_t> got;
        int idleLooks = 0;
        while (got.size() < n && idleLooks < 2000) {
            if (port.serialAvailable() == 0) {
                idleLooks += port.serialWaitReadable(1000) ? 0 : 1;
                continue;
            }
            got.push_back(port.serialReadByte());
        }
        return got;
    }

    test::PtyPair pty;
    SerialPort port;
};

// Shift from the output speed bits (CBAUD) to the input speed bits (CIBAUD): IBSHIFT of
// <asm/termbits.h>, which glibc's <termios.h> does not name.
constexpr int ibshift = 16;

std::vector<uint8_t> everyByteValue() {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    return all;
}

} // namespace

TEST_F(SerialPortTest, OpenWriteReadAndCloseTwice) {
    CaptureStdout();
    ASSERT_EQ(port.serialOpen(path().c_str(), 19200, 0), 1);
    EXPECT_EQ(GetCapturedStdout(), "Tarvolin " + path() + " opened");
    ASSERT_NE(port.comHandle(), invalidComHandle);

    termios tio{};
    ASSERT_EQ(tcgetattr(port.comHandle(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK), 0u);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));

    // Every byte value crosses unchanged both ways: no CR/LF mapping, no XON/XOFF, no echo.
    const std::vector<uint8_t> all = everyByteValue();
    EXPECT_EQ(port.serialWrite(all.data(), static_cast<int>(all.size())), 256);
    EXPECT_EQ(readMaster(256), all);
    ASSERT_EQ(write(pty.master(), all.data(), all.size()), 256);
    EXPECT_EQ(readEngine(256), all);
    EXPECT_EQ(port.serialAvailable(), 0u);

    // A second open keeps the port and its settings.
    const int handle = port.comHandle();
    CaptureStdout();
    EXPECT_EQ(port.serialOpen(path().c_str(), 9600, 2), 1);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(port.comHandle(), handle);
    ASSERT_EQ(tcgetattr(port.comHandle(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));

    CaptureStdout();
    EXPECT_EQ(port.serialClose(), 1);
    EXPECT_EQ(port.comHandle(), invalidComHandle);
    EXPECT_EQ(port.serialClose(), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(LineSettings, ParityIndexAndBaudTable) {
    struct Case {
        uint32_t baud;
        uint8_t index;
        bool ok;
        tcflag_t bits; // PARENB, PARODD, CSTOPB as expected
        speed_t speed;
    };
    // The speed the port had before; a rate by number leaves it for termios2 to set.
    const speed_t before = B38400;
    const Case cases[] = {
        {9600, 0, true, 0, B9600},
        {1200, 1, true, PARENB | PARODD, B1200},
        {115200, 2, true, PARENB, B115200},
        {19200, 3, true, CSTOPB, B19200},
        {250000, 2, true, PARENB, before},
        {12345, 0, true, 0, before},
        {9600, 4, false, 0, 0},
        {9600, 255, false, 0, 0},
        {250000, 4, false, 0, 0},
        {0, 0, false, 0, 0},
        {0xFFFFFFFBu, 0, false, 0, 0}, // -5 typed into the baud box
    };
    for (const Case& c : cases) {
        termios tio{};
        // Whatever the port had before: 7 bits, odd parity, hardware handshake, XON/XOFF, an
        // input speed of its own.
        tio.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | (B1200 << ibshift);
        tio.c_iflag = IXON | IXOFF | INPCK | ICRNL;
        tio.c_lflag = ECHO | ICANON;
        ASSERT_EQ(cfsetospeed(&tio, before), 0);
        const termios old = tio;
        ASSERT_EQ(applyLineSettings(tio, c.baud, c.index), c.ok) << c.baud << " " << int(c.index);
        if (!c.ok) {
            EXPECT_EQ(std::memcmp(&tio, &old, sizeof tio), 0) << int(c.index);
            continue;
        }
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CSTOPB), c.bits) << int(c.index);
        EXPECT_EQ(tio.c_cflag & (CSIZE | CRTSCTS | CLOCAL | CREAD),
                  static_cast<tcflag_t>(CS8 | CLOCAL | CREAD));
        // The input runs at the output speed.
        EXPECT_EQ(tio.c_cflag & CIBAUD, 0u) << c.baud;
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK | ICRNL), 0u);
        EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0u);
        EXPECT_EQ(cfgetispeed(&tio), c.speed) << c.baud;
        EXPECT_EQ(cfgetospeed(&tio), c.speed) << c.baud;
    }
}

TEST(LineSettings, StandardRatesByConstantOthersByNumber) {
    const std::pair<uint32_t, SpeedPath> cases[] = {
        {1200, SpeedPath::standard},    {9600, SpeedPath::standard},
        {19200, SpeedPath::standard},   {115200, SpeedPath::standard},
        {230400, SpeedPath::standard},  {4000000, SpeedPath::standard},
        {14400, SpeedPath::byNumber},   {56000, SpeedPath::byNumber},
        {128000, SpeedPath::byNumber},  {250000, SpeedPath::byNumber},
        {31250, SpeedPath::byNumber},   {0x7FFFFFFF, SpeedPath::byNumber},
        {0, SpeedPath::none},           {0x80000000u, SpeedPath::none},
        {0xFFFFD8F0u, SpeedPath::none}, // -10000 typed into the baud box
    };
    for (const auto& [baud, path] : cases) EXPECT_EQ(speedPath(baud), path) << baud;
}

TEST(LineSettings, SpeedTheDriverSetIsCloseEnoughWithinTwoPercent) {
    const struct {
        uint32_t asked, set;
        bool ok;
    } cases[] = {
        {250000, 250000, true},    {250000, 245000, true},  {250000, 244999, false},
        {250000, 255000, true},    {250000, 255001, false}, {250000, 230400, false},
        {14400, 14400, true},      {56000, 57600, false},   {128000, 126000, true},
        {128000, 125000, false},   {9600, 0, false},        {1200, 9600, false},
        {4000000, 3000000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speedCloseEnough(c.asked, c.set), c.ok) << c.asked << " " << c.set;
}

TEST(LineSpeed, FlagsOfASpeedByNumber) {
    // The kernel's BOTHER on this architecture's generic terminal bits: CBAUDEX with no speed
    // bits of the old kind.
    const uint32_t bother = CBAUDEX;
    const uint32_t others = CS8 | CREAD | CLOCAL | PARENB | CSTOPB | HUPCL;
    for (const uint32_t speedBits : {uint32_t{B9600}, uint32_t{B115200}, uint32_t{B4000000},
                                     uint32_t{B9600 | (B19200 << ibshift)}, bother}) {
        const uint32_t flags = byNumberSpeedFlags(others | speedBits);
        EXPECT_EQ(flags & CBAUD, bother) << speedBits;
        EXPECT_EQ(flags & CIBAUD, 0u) << speedBits; // input at the output speed
        EXPECT_EQ(flags & ~(CBAUD | CIBAUD), others) << speedBits;
    }
}

TEST(LineTiming, CharacterBitsByParity) {
    // start + 8 data + stop, and the parity bit or the second stop bit.
    const uint32_t expected[] = {10, 11, 11, 11, 10};
    for (uint8_t index = 0; index < 5; ++index)
        EXPECT_EQ(characterBits(index), expected[index]) << int(index);
    EXPECT_EQ(characterBits(255), 10u);
}

TEST(LineTiming, WireTimeOfAFrame) {
    const struct {
        uint32_t baud, bits;
        size_t bytes;
        uint64_t us;
    } cases[] = {
        {4800, 11, 1, 2292},      // 2.2917 ms a character, rounded up
        {4800, 10, 140, 291667},  // the 140-byte file record of the issue, "None"
        {4800, 11, 140, 320834},  // the same with parity
        {1200, 10, 8, 66667},     // a Read Input Registers request
        {1200, 11, 256, 2346667}, // the longest frame at the slowest rate
        {9600, 10, 140, 145834},  //
        {19200, 11, 8, 4584},     //
        {115200, 10, 256, 22223}, //
        {250000, 11, 256, 11264}, //
        {9600, 10, 0, 0},         // nothing written
        {0, 10, 8, 0},            // no rate
        {0x7FFFFFFF, 11, 256, 2}, // no overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ(wireTimeUs(c.baud, c.bits, c.bytes), c.us) << c.baud << " " << c.bytes;
}

TEST_F(SerialPortTest, OpensAtRatesByNumberAndReadsThemBack) {
    // A pseudo-terminal takes any speed, as a driver that can run at it would.
    for (const uint32_t baud : {14400u, 56000u, 128000u, 250000u}) {
        CaptureStdout();
        // "2Stop": a pseudo-terminal keeps the stop bits, not the parity bits.
        ASSERT_EQ(port.serialOpen(path().c_str(), baud, 3), 1) << baud;
        EXPECT_EQ(GetCapturedStdout(), "Tarvolin " + path() + " opened");
        EXPECT_FALSE(port.serialLineSpeedFailure().failed);
        EXPECT_EQ(port.serialCharacterBits(), 11u);
        uint32_t set = 0;
        ASSERT_TRUE(readLineSpeed(port.comHandle(), set));
        EXPECT_EQ(set, baud);
        termios tio{};
        ASSERT_EQ(tcgetattr(port.comHandle(), &tio), 0);
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB),
                  static_cast<tcflag_t>(CS8 | CSTOPB));
        EXPECT_EQ(tio.c_cflag & CIBAUD, 0u);
        EXPECT_EQ(port.serialClose(), 1);
        EXPECT_EQ(port.serialCharacterBits(), 10u);
    }
    // A standard rate afterwards goes by its constant again, and the speed reads back.
    ASSERT_EQ(port.serialOpen(path().c_str(), 19200, 0), 1);
    termios tio{};
    ASSERT_EQ(tcgetattr(port.comHandle(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    uint32_t set = 0;
    ASSERT_TRUE(readLineSpeed(port.comHandle(), set));
    EXPECT_EQ(set, 19200u);
    EXPECT_EQ(port.serialCharacterBits(), 10u);
}

TEST_F(SerialPortTest, TwoStopBitsReachThePort) {
    // A pseudo-terminal keeps the stop bits (it drops parity bits, so those are checked above).
    ASSERT_EQ(port.serialOpen(path().c_str(), 9600, 3), 1);
    termios tio{};
    ASSERT_EQ(tcgetattr(port.comHandle(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), static_cast<tcflag_t>(CSTOPB));
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
}

TEST_F(SerialPortTest, ConfigurationFailuresLeaveThePortOpen) {
    struct Case {
        std::string path;
        uint32_t baud;
        uint8_t parity;
        bool speedFailed;
    };
    const Case cases[] = {
        {path(), 9600, 4, false},      // no such parity index
        {path(), 0, 0, true},          // no line speed
        {path(), 0xFFFFFFFB, 0, true}, // -5 typed into the baud box
        {"/dev/null", 9600, 0, false}, // not a terminal
    };
    for (const Case& c : cases) {
        CaptureStdout();
        EXPECT_EQ(port.serialOpen(c.path.c_str(), c.baud, c.parity), 0) << c.path;
        EXPECT_EQ(GetCapturedStdout(),
                  "Tarvolin " + c.path + " openedTarvolin Unable to configure the serial port");
        EXPECT_NE(port.comHandle(), invalidComHandle);
        const LineSpeedFailure speed = port.serialLineSpeedFailure();
        EXPECT_EQ(speed.failed, c.speedFailed) << c.baud;
        if (c.speedFailed) {
            EXPECT_EQ(speed.asked, c.baud);
            EXPECT_EQ(speed.set, 0u);
        }
        EXPECT_EQ(port.serialClose(), 1);
    }
}

TEST_F(SerialPortTest, OpenFailuresLeaveItClosed) {
    CaptureStdout();
    EXPECT_EQ(port.serialOpen("/dev/tarvolin-no-such-port", 9600, 0), 0);
    EXPECT_EQ(GetCapturedStdout(), "Tarvolin Unable to open /dev/tarvolin-no-such-port Error: 2");
    EXPECT_EQ(port.comHandle(), invalidComHandle);

    // Another program holds the port.
    const int other = open(path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    CaptureStdout();
    EXPECT_EQ(port.serialOpen(path().c_str(), 9600, 0), 0);
    EXPECT_EQ(GetCapturedStdout(), "Tarvolin Unable to open " + path() + " Error: b");
    EXPECT_EQ(port.comHandle(), invalidComHandle);
    close(other);
}

TEST_F(SerialPortTest, NoPortOpen) {
    const uint8_t bytes[] = {1, 2, 3};
    // Something is waiting at the device side, but no port is open to see it.
    ASSERT_EQ(write(pty.master(), bytes, 3), 3);
    EXPECT_EQ(port.serialAvailable(), 0u);
    EXPECT_EQ(port.serialWrite(bytes, 3), 0);
    uint8_t byte = 0;
    EXPECT_FALSE(port.serialTryReadByte(byte));
    CaptureStdout();
    EXPECT_EQ(port.serialClose(), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
}
