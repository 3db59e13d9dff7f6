// Typed dates and times turned into the station's packed register encodings.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace tarvolin {

// Date register: day in bits 0-4, month in bits 5-8, year - 2000 in bits 9-15, so only the
// years 2000-2127 can be held.
inline constexpr int kFirstDateYear = 2000;
inline constexpr int kLastDateYear = 2127;

// Accepts the form the grid shows (day.month.year), then the locale's short date. A two-digit
// year means 20yy. Nothing for text that is no date the register can hold.
std::optional<uint16_t> parseDateText(const QString& text, const QLocale& locale);

// Time register: hour x 1800 + minute x 30 + second / 2 (two-second resolution). Accepts
// "hh:mm:ss" and "hh:mm"; an odd second is rounded down.
std::optional<uint16_t> parseTimeText(const QString& text);

inline constexpr uint16_t encodeDate(int year, int month, int day) {
    return static_cast<uint16_t>((year - kFirstDateYear) * 512 + month * 32 + day);
}
inline constexpr uint16_t encodeTime(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour * 1800 + minute * 30 + second / 2);
}

} // namespace tarvolin
