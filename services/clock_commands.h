// The two fixed-register commands: SetTime writes the device clock (registers 6 and 7) and
// Update writes 1 into the update-control register 70. Register values go high byte first.
#pragma once

#include <QDateTime>

#include <array>
#include <cstdint>

namespace tarvolin {

constexpr uint16_t kClockRegister = 6; // time of day in 2-second units; 7 follows with the date
constexpr uint16_t kClockRegisterCount = 2;
constexpr uint16_t kUpdateRegister = 70;
constexpr uint16_t kUpdateRegisterCount = 1;

// Register 70 receives the value 1.
inline constexpr std::array<uint8_t, 2> kUpdateCommandBytes = {0x00, 0x01};

struct SetTimeCommand {
    uint16_t timeValue = 0;         // second / 2 + minute * 30 + hour * 1800, 0..43199
    uint16_t dateValue = 0;         // (year - 2000) << 9 | month << 5 | day
    std::array<uint8_t, 4> bytes{}; // time high, low, date high, low
};

// The clock registers for the moment now, taken in UTC whatever time zone now carries.
SetTimeCommand setTimeCommand(const QDateTime& now);

} // namespace tarvolin
