/*
 * Reads a decimal int from text: leading spaces, one optional sign, then digits up to the very
 * end, so a trailing space is refused.
 */
#include "app/int_text.h"

#include <climits>
#include <cstdint>

namespace tarvolin {

std::optional<int> strToInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    if (i == text.size()) return std::nullopt;
    std::int64_t n = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        n = n * 10 + (c - u'0');
        // One past INT_MAX is let through so that "-2147483648" can be read; checking at each
        // digit keeps n from overflowing.
        if (n > std::int64_t{INT_MAX} + 1) return std::nullopt;
    }
    if (negative) n = -n;
    // Refuses 2147483648 without a minus sign.
    if (n > INT_MAX) return std::nullopt;
    return static_cast<int>(n);
}

QString invalidIntegerMessage(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value.").arg(text);
}

} // namespace tarvolin
