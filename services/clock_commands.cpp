#include "services/clock_commands.h"

namespace tarvolin {

SetTimeCommand setTimeCommand(const QDateTime& now) {
    const QDateTime utc = now.toUTC();
    const QTime t = utc.time();
    const QDate d = utc.date();
    SetTimeCommand c;
    c.timeValue = static_cast<uint16_t>(t.second() / 2 + t.minute() * 30 + t.hour() * 1800);
    // Unsigned so a year before 2000 wraps into the 7-bit field instead of shifting a negative.
    const uint32_t year = static_cast<uint32_t>(d.year() - 2000);
    c.dateValue = static_cast<uint16_t>(year << 9 | uint32_t(d.month()) << 5 | uint32_t(d.day()));
    c.bytes = {static_cast<uint8_t>(c.timeValue >> 8), static_cast<uint8_t>(c.timeValue),
               static_cast<uint8_t>(c.dateValue >> 8), static_cast<uint8_t>(c.dateValue)};
    return c;
}

} // namespace tarvolin
