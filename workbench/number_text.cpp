/*
 * Converts numbers to text and back with to_chars and from_chars, which ignore the locale. The
 * text functions differ in how they treat a missing point, a negative zero and the number of
 * places. For reading, readNumberText sorts a typed text into kinds and rebuilds it in a form
 * from_chars accepts; fileNumber uses that result but first refuses what only a person typing may
 * write.
 */
#include "workbench/number_text.h"

#include <charconv>
#include <cmath>

namespace tarvolin {
namespace {

// T decides the digits: 0.1f gives "0.1" as a float, but widened to double it would give
// "0.10000000149011612".
template <typename T> QString shortest(T value, bool markFloating) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value);
    QString s = QString::fromLatin1(text, int(r.ptr - text));
    // 1.0 comes out of to_chars as "1" and gets ".0"; "1e+20" already shows what it is.
    if (markFloating && !s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QLatin1String(".0");
    return s;
}

// "-0.00" is 0.00: a value rounded to nothing has no sign.
QString withoutNegativeZero(QString s) {
    if (!s.startsWith(QLatin1Char('-'))) return s;
    // One other character keeps the sign: "-0.05" stays as it is, and so does "-inf".
    for (QChar c : QStringView(s).mid(1))
        if (c != QLatin1Char('0') && c != QLatin1Char('.')) return s;
    return s.mid(1);
}

// A negative count, as kAutoDecimals is, adds nothing.
QString zeros(int decimals) {
    return decimals > 0 ? QLatin1Char('.') + QString(decimals, QLatin1Char('0')) : QString();
}

// ASCII digits only; QChar::isDigit would also take those of other scripts.
bool isDigit(QChar c, bool hex) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return true;
    return hex && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'));
}

// Expects a character isDigit accepted. Setting bit 0x20 makes a letter lower case, so 'F' and 'f'
// both give 15.
int digitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u <= '9') return u - '0';
    return (u | 0x20) - 'a' + 10;
}

} // namespace

QString floatText(float value) {
    return shortest(value, true);
}

QString doubleText(double value) {
    return shortest(value, true);
}

QString plainNumberText(double value) {
    return withoutNegativeZero(shortest(value, false));
}

QString scaledText(double value, int decimals) {
    if (!std::isfinite(value)) return shortest(value, false);
    // The largest double has 309 digits before the point, so with sign and point 89 characters
    // remain for decimals.
    char text[400];
    // 15 significant digits hide binary rounding: 0.1 + 0.2 shows as "0.3". With 2 fixed places
    // -0.004 becomes "-0.00", which loses its sign below.
    const auto r = decimals < 0
                       ? std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15)
                       : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                       decimals);
    return withoutNegativeZero(QString::fromLatin1(text, int(r.ptr - text)));
}

QString wholeText(int64_t value, int decimals) {
    return QString::number(value) + zeros(decimals);
}

QString wholeText(uint64_t value, int decimals) {
    return QString::number(value) + zeros(decimals);
}

NumberText readNumberText(QStringView text) {
    NumberText n;
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        n.negative = t[i++] == QLatin1Char('-');
    const QStringView body = t.mid(i);
    if (body.compare(QLatin1String("nan"), Qt::CaseInsensitive) == 0 ||
        body.compare(QLatin1String("inf"), Qt::CaseInsensitive) == 0 ||
        body.compare(QLatin1String("infinity"), Qt::CaseInsensitive) == 0) {
        n.kind = NumberText::Kind::nonFinite;
        return n;
    }
    // A bare "0x" isn't taken here; it falls through and is refused at the 'x' left over.
    if (body.size() > 2 && body[0] == QLatin1Char('0') &&
        (body[1] == QLatin1Char('x') || body[1] == QLatin1Char('X'))) {
        for (qsizetype k = 2; k < body.size(); ++k) {
            if (!isDigit(body[k], true)) return NumberText{};
            // If any of the top four bits is set, the shift pushes it out.
            if (n.magnitude >> 60) n.overflow = true;
            n.magnitude = n.magnitude << 4 | uint64_t(digitValue(body[k]));
        }
        n.kind = NumberText::Kind::integer;
        n.hex = true;
        return n;
    }
    // A plus sign is dropped, because from_chars doesn't accept one in front.
    std::string decimal = n.negative ? "-" : "";
    qsizetype k = 0;
    bool digits = false, fraction = false, exponent = false;
    for (; k < body.size() && isDigit(body[k], false); ++k) {
        digits = true;
        decimal += char(body[k].unicode());
        const uint64_t d = uint64_t(digitValue(body[k]));
        // Tests before multiplying. After 1844674407370955161 a last digit 5 still fits, giving
        // 2^64 - 1, while 6 sets overflow; magnitude is then no longer the number.
        if (n.magnitude > (UINT64_MAX - d) / 10) n.overflow = true;
        else n.magnitude = n.magnitude * 10 + d;
    }
    if (k < body.size() && (body[k] == QLatin1Char('.') || body[k] == QLatin1Char(','))) {
        fraction = true;
        decimal += '.';
        for (++k; k < body.size() && isDigit(body[k], false); ++k) {
            digits = true;
            decimal += char(body[k].unicode());
        }
    }
    // ".5" and "5." are numbers, a lone point or comma isn't.
    if (!digits) return NumberText{};
    if (k < body.size() && (body[k] == QLatin1Char('e') || body[k] == QLatin1Char('E'))) {
        exponent = true;
        decimal += 'e';
        ++k;
        if (k < body.size() && (body[k] == QLatin1Char('+') || body[k] == QLatin1Char('-')))
            decimal += char(body[k++].unicode());
        bool exponentDigits = false;
        for (; k < body.size() && isDigit(body[k], false); ++k) {
            exponentDigits = true;
            decimal += char(body[k].unicode());
        }
        if (!exponentDigits) return NumberText{};
    }
    // Anything left over refuses the whole text, such as the second separator in "1.234,5".
    if (k != body.size()) return NumberText{};
    n.kind = fraction || exponent ? NumberText::Kind::decimal : NumberText::Kind::integer;
    n.decimal = std::move(decimal);
    return n;
}

std::optional<double> fileNumber(QStringView text) {
    if (text.isEmpty() || text.contains(QLatin1Char(',')) || text != text.trimmed())
        return std::nullopt;
    const NumberText n = readNumberText(text);
    if (n.kind != NumberText::Kind::integer && n.kind != NumberText::Kind::decimal) return std::nullopt;
    // A hexadecimal number leaves `decimal` empty, so there is nothing to convert.
    if (n.hex) return std::nullopt;
    double value = 0;
    const char* end = n.decimal.data() + n.decimal.size();
    const auto r = std::from_chars(n.decimal.data(), end, value);
    // "1e999" fails as out of range. An integer beyond 64 bits is accepted, since the digits are
    // converted and not magnitude.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace tarvolin
