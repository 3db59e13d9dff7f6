#include "line_settings.h"

#include <iterator>

namespace tarvolin {

namespace {

struct SpeedEntry {
    uint32_t baud;
    speed_t speed;
};

constexpr SpeedEntry speedTable[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// PARENB, PARODD and CSTOPB for each index of the parity box.
constexpr tcflag_t parityTable[] = {
    0,               // None
    PARENB | PARODD, // Odd
    PARENB,          // Even
    CSTOPB,          // 2Stop: no parity, two stop bits
};

constexpr uint32_t highestLineSpeed = 0x7FFFFFFF;

} // namespace

speed_t speedConstant(uint32_t baud) {
    for (const SpeedEntry& e : speedTable)
        if (e.baud == baud) return e.speed;
    return 0;
}

SpeedPath speedPath(uint32_t baud) {
    if (baud == 0 || baud > highestLineSpeed) return SpeedPath::none;
    return speedConstant(baud) != 0 ? SpeedPath::standard : SpeedPath::byNumber;
}

bool speedCloseEnough(uint32_t asked, uint32_t set) {
    const uint64_t off = asked > set ? asked - set : set - asked;
    return off * 50 <= asked;
}

bool applyLineSettings(termios& tio, uint32_t baud, uint8_t parityIndex) {
    if (parityIndex >= std::size(parityTable)) return false;
    const SpeedPath path = speedPath(baud);
    if (path == SpeedPath::none) return false;
    termios t = tio;
    cfmakeraw(&t);
    // CIBAUD cleared: the input speed follows the output speed, also after a rate set by
    // number on an earlier open had given it one of its own.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CIBAUD);
    t.c_cflag |= CS8 | CLOCAL | CREAD | parityTable[parityIndex];
    // Without INPCK a byte with a parity or framing error is delivered as it came, instead of
    // being replaced by a zero byte; the frame's CRC is what rejects it.
    t.c_iflag &= ~(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (path == SpeedPath::standard && cfsetspeed(&t, speedConstant(baud)) != 0) return false;
    tio = t;
    return true;
}

uint32_t characterBits(uint8_t parityIndex) {
    // start + 8 data + stop, and one more for the parity bit or the second stop bit.
    return parityIndex >= 1 && parityIndex <= 3 ? 11 : 10;
}

uint64_t wireTimeUs(uint32_t baud, uint32_t bitsPerCharacter, size_t bytes) {
    if (baud == 0) return 0;
    const uint64_t bits = uint64_t{bitsPerCharacter} * bytes;
    return (bits * 1000000 + baud - 1) / baud;
}

} // namespace tarvolin
