/*
 * Checks that setTimeCommand turns a date and time into two 16-bit register values and the four
 * bytes that carry them, time first and each high byte first. The moment is converted to UTC
 * before it is split, so the offset can change the date as well.
 */
#include <gtest/gtest.h>

#include "services/clock_commands.h"

#include <QTimeZone>

using namespace tarvolin;

TEST(SetTime, ClockRegistersFromUtc) {
    struct Case {
        QDateTime now;
        uint16_t time;
        uint16_t date;
        std::array<uint8_t, 4> bytes;
    };
    const QDate day(2016, 7, 29);
    // The time counts two-second steps, because the 86399 seconds of a day would not fit 16 bits:
    // 14:23:47 is second 51827, halved and rounded down 25913, or 0x6539. The date is (year -
    // 2000) * 512 + month * 32 + day, here 8192 + 224 + 29 = 8445. In the last row 01:00 on the
    // 30th becomes 23:00 on the 29th.
    const Case cases[] = {
        {QDateTime(day, QTime(14, 23, 47), Qt::UTC), 25913, 8445, {0x65, 0x39, 0x20, 0xFD}},
        {QDateTime(day, QTime(23, 59, 59), Qt::UTC), 43199, 8445, {0xA8, 0xBF, 0x20, 0xFD}},
        {QDateTime(day, QTime(0, 0, 1), Qt::UTC), 0, 8445, {0x00, 0x00, 0x20, 0xFD}},
        // A clock two hours ahead of UTC is taken back to UTC first.
        {QDateTime(day, QTime(16, 23, 47), Qt::OffsetFromUTC, 7200),
         25913,
         8445,
         {0x65, 0x39, 0x20, 0xFD}},
        {QDateTime(QDate(2016, 7, 30), QTime(1, 0, 0), Qt::OffsetFromUTC, 7200),
         23 * 1800,
         8445,
         {0xA1, 0xB8, 0x20, 0xFD}},
    };
    for (const auto& c : cases) {
        const SetTimeCommand cmd = setTimeCommand(c.now);
        EXPECT_EQ(cmd.timeValue, c.time) << c.now.toString().toStdString();
        EXPECT_EQ(cmd.dateValue, c.date) << c.now.toString().toStdString();
        EXPECT_EQ(cmd.bytes, c.bytes) << c.now.toString().toStdString();
    }
}
