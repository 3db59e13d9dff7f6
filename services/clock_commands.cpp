#include "services/clock_commands.h"

#include "comm/byte_order.h"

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
    putBe16(&c.bytes[0], c.timeValue);
    putBe16(&c.bytes[2], c.dateValue);
    return c;
}

} // namespace tarvolin
