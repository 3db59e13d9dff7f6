/*
 * Converts between UTC milliseconds since 1970, calendar fields and the 16-bit date and time
 * registers. CivilTime is the form in the middle: the UTC functions go through a day count, the
 * encoders pack its fields, and the decoders check a register before they write. Each decoder sets
 * only its half of the CivilTime, so a full moment needs both.
 */
#include "sim/device_time.h"

namespace tarvolin::sim {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t daysFromCivil(int y, int m, int d) {
    // Years are counted from March so that the leap day comes last; January and February belong to
    // the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 29.07.2016: era 5, yoe 16, doy 150 and doe 5994, which gives day 17011.
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

CivilTime civilFromUtcMs(int64_t utcMs) {
    int64_t days = utcMs / kMsPerDay;
    int64_t msOfDay = utcMs % kMsPerDay;
    // Division truncates toward zero, so times before 1970 have to move to the day before: -1 ms
    // becomes day -1, 23:59:59.
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --days;
    }
    CivilTime t;
    civilFromDays(days, t.year, t.month, t.day);
    const int64_t s = msOfDay / 1000;
    t.hour = static_cast<int>(s / 3600);
    t.minute = static_cast<int>(s / 60 % 60);
    t.second = static_cast<int>(s % 60);
    return t;
}

int64_t utcMsFromCivil(const CivilTime& t) {
    return daysFromCivil(t.year, t.month, t.day) * kMsPerDay +
           ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000;
}

uint16_t encodeDeviceDate(const CivilTime& t) {
    // Seven bits hold the years 2000 to 2127. 29.07.2016 gives 16 << 9 | 7 << 5 | 29 = 8445.
    return static_cast<uint16_t>(((t.year - 2000) & 0x7F) << 9 | (t.month & 0x0F) << 5 |
                                 (t.day & 0x1F));
}

uint16_t encodeDeviceTime(const CivilTime& t) {
    // Odd seconds round down: 14:23:46 and 14:23:47 both give 25200 + 690 + 23 = 25913.
    return static_cast<uint16_t>(t.hour * 1800 + t.minute * 30 + t.second / 2);
}

bool decodeDeviceDate(uint16_t value, CivilTime& t) {
    const int year = 2000 + (value >> 9);
    const int month = (value >> 5) & 0x0F;
    const int day = value & 0x1F;
    // The month has to be checked before daysInMonth uses it as an index.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
    t.year = year;
    t.month = month;
    t.day = day;
    return true;
}

bool decodeDeviceTime(uint16_t value, CivilTime& t) {
    // A day has 24 * 1800 = 43200 units, so 43199 is the last valid value.
    if (value >= 43200) return false;
    t.hour = value / 1800;
    t.minute = value % 1800 / 30;
    t.second = value % 30 * 2;
    return true;
}

} // namespace tarvolin::sim
