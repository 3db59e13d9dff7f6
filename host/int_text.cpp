#include "host/int_text.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

namespace tarvolin {

namespace {

// An optional sign and the decimal digits that follow it, from the start of the text.
struct Decimal {
    int64_t value = 0;      // its magnitude saturated far beyond the int range, then signed
    std::size_t digits = 0; // none: no number
    std::size_t end = 0;    // where reading stopped
};

Decimal readDecimal(std::string_view text) {
    constexpr int64_t saturation = int64_t{1} << 40;
    Decimal d;
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++d.digits)
        d.value = std::min(d.value * 10 + (text[i] - '0'), saturation);
    if (negative) d.value = -d.value;
    d.end = i;
    return d;
}

} // namespace

std::optional<int> strToInt(const QString& text) {
    // Characters outside Latin-1 become '?', which is neither blank, sign nor digit.
    const QByteArray latin1 = text.toLatin1();
    std::string_view s(latin1.constData(), static_cast<std::size_t>(latin1.size()));
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    const Decimal d = readDecimal(s);
    if (d.digits == 0 || d.end != s.size() || d.value < INT_MIN || d.value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(d.value);
}

QString invalidIntegerMessage(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value.").arg(text);
}

int iniInteger(const std::optional<std::string>& value, int fallback) {
    if (!value || value->empty()) return fallback;
    return static_cast<int>(std::clamp<int64_t>(readDecimal(*value).value, INT_MIN, INT_MAX));
}

} // namespace tarvolin
