#include "services/number_scan.h"

namespace tarvolin {

namespace {

bool isCSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

int digitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'z') return u - 'a' + 10;
    if (u >= 'A' && u <= 'Z') return u - 'A' + 10;
    return 99;
}

} // namespace

std::optional<uint32_t> scanNumber(QStringView text, NumberFormat format) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';

    int base = format == NumberFormat::Hex ? 16 : 10;
    // "0x" counts as a prefix only when a hex digit follows; else the number is the "0".
    const bool hexPrefix = i + 2 < n && text[i] == u'0' &&
                           (text[i + 1] == u'x' || text[i + 1] == u'X') &&
                           digitValue(text[i + 2]) < 16;
    if (hexPrefix) {
        base = 16;
        i += 2;
    } else if (format == NumberFormat::Integer && i < n && text[i] == u'0') {
        base = 8;
    }

    // Unsigned arithmetic: a number too long for 32 bits keeps its low bits.
    uint32_t value = 0;
    const qsizetype start = i;
    for (; i < n && digitValue(text[i]) < base; ++i)
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digitValue(text[i]));
    if (i == start) return std::nullopt;
    return negative ? 0u - value : value;
}

} // namespace tarvolin
