// The rules a check step judges values by, as pure functions over the texts the grid shows:
// durations as a technician writes them, the number a shown value stands for, an expect's
// verdict on one row, and a compared row within its tolerance.
#pragma once

#include "check/check_file.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvolin {

// Longer waits are taken for a slip of the pen: a day.
inline constexpr uint32_t kMaxDurationMs = 24u * 60 * 60 * 1000;

// "500ms", "2s", "1.5s", "2min" (a blank before the unit is allowed); nothing for any other
// text, a unit missing, or more than kMaxDurationMs.
std::optional<uint32_t> parseDuration(std::string_view text);
// "500ms", "2s", "1.5s", "2min": the shortest of these that is exact.
QString durationText(uint32_t ms);

// The number a shown value stands for: a decimal number ("12.50", "-3", " 7") or a hexadecimal
// one ("0x00FF"); nothing for dates, times and any other text.
std::optional<double> shownNumber(const QString& shown);

struct ExpectVerdict {
    bool passed = false;
    QString expected; // in words: "5", "10 to 20", "matching ^V1\.", "other than 12:00:02"
    QString actual;   // the value shown, and for a range one that is no number, why
};

// One row's value (as the grid shows it) against the step's test. `before` is the value the
// read before this one gave (Changed only; nothing when the row had not been read).
ExpectVerdict judgeExpect(const ExpectStep& step, const QString& shown,
                          const std::optional<QString>& before);

// A row that differs from the file's value is the same within `tolerance` when both values are
// numbers no further apart than that.
bool withinTolerance(const QString& now, const QString& file, double tolerance);

} // namespace tarvolin
