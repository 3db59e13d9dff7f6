#include "regmap/value_parse.h"

#include "regmap/date_entry.h"
#include "regmap/scan.h"

#include <QByteArray>

#include <algorithm>

#include <string_view>

namespace tarvolin {
namespace {

// A value is taken only when the row, read back from the device, shows it as it was typed: each
// type accepts the range it shows. The hexadecimal rows and the types that no writable row of
// the map carries take either reading of the 16 bits, so "-1" still gives 0xFFFF.
struct Range {
    int64_t low;
    int64_t high;
};
constexpr Range kUnsignedRange{0, 65535};
constexpr Range kSignedRange{-32768, 32767};
constexpr Range kEitherReading{-32768, 65535};
constexpr Range kCounterRange{0, UINT32_MAX};
constexpr int64_t kSerialNumberLimit = int64_t{1} << 28;

int32_t signExtend16(int64_t n) {
    return static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFF));
}

struct Outcome {
    ParseStatus status;
    int32_t value;
};
constexpr Outcome noChange{ParseStatus::NoChange, 0};
constexpr Outcome outOfRange{ParseStatus::OutOfRange, 0};
Outcome accept(int64_t value) {
    return {ParseStatus::Ok, static_cast<int32_t>(value)};
}

bool inRange(int64_t n, int64_t low, int64_t high) {
    return n >= low && n <= high;
}
bool inRange(int64_t n, Range range) {
    return inRange(n, range.low, range.high);
}

Outcome oneRegister(std::string_view text, Range range) {
    int64_t n = 0;
    if (!TextScanner(text).scanInteger(n)) return noChange;
    if (!inRange(n, range)) return outOfRange;
    return accept(signExtend16(n));
}

// Shown as an unsigned 32-bit number, so a negative one would come back as another number.
Outcome counter(std::string_view text) {
    int64_t n = 0;
    if (!TextScanner(text).scanInteger(n)) return noChange;
    if (!inRange(n, kCounterRange)) return outOfRange;
    return accept(static_cast<int32_t>(static_cast<uint32_t>(n)));
}

Outcome serial(std::string_view text, uint16_t address) {
    int64_t parts[2] = {0, 0};
    int64_t prefix = 0, number = 0;
    if (scanDottedUnsigned(text, parts, 2) == 2) {
        prefix = parts[0];
        number = parts[1];
    } else if (TextScanner(text).scanUnsigned(number)) {
        prefix = serialPrefixForAddress(address);
    } else {
        return noChange;
    }
    if (!inRange(prefix, 0, 15) || !inRange(number, 0, kSerialNumberLimit - 1)) return outOfRange;
    return accept(static_cast<int32_t>(static_cast<uint32_t>(prefix << 28 | number)));
}

int digitAt(std::string_view text, std::size_t i) {
    return i < text.size() && text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1;
}

bool isSpace(std::string_view text, std::size_t i) {
    return i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'));
}

// A decimal number with up to two places, in hundredths: "12.5" is 1250, "-0.5" is -50,
// "08.50" is 850, further places round to the nearest hundredth. A decimal comma is read like
// the point: the grid shows a point, but a comma typed in a German-speaking office must not
// silently drop the fraction. The whole text must be that number: "0x10", "1e3" or "12abc"
// would otherwise put 0 or a part of what was typed on the device.
Outcome centi(std::string_view text) {
    std::size_t i = 0;
    while (isSpace(text, i)) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool anyDigit = false;
    int64_t whole = 0;
    for (; digitAt(text, i) >= 0; ++i) {
        anyDigit = true;
        whole = std::min<int64_t>(whole * 10 + digitAt(text, i), kScanSaturation);
    }
    int64_t hundredths = 0;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        int places = 0;
        for (; digitAt(text, i) >= 0; ++i, ++places) {
            anyDigit = true;
            if (places < 2) hundredths = hundredths * 10 + digitAt(text, i);
            if (places == 2 && digitAt(text, i) >= 5) ++hundredths;
        }
        if (places == 1) hundredths *= 10;
    }
    if (!anyDigit) return noChange;
    while (isSpace(text, i)) ++i;
    if (i != text.size()) return outOfRange;
    int64_t n = whole * 100 + hundredths;
    if (negative) n = -n;
    if (!inRange(n, kSignedRange)) return outOfRange;
    return accept(n);
}

// Only the shown form high.low: a single number would come back as another text ("5" shows
// as 0.5).
Outcome split12_4(std::string_view text) {
    int64_t parts[2] = {0, 0};
    if (scanDottedUnsigned(text, parts, 2) == 2) {
        if (!inRange(parts[0], 0, 4095) || !inRange(parts[1], 0, 15)) return outOfRange;
        return accept(parts[0] * 16 + parts[1]);
    }
    int64_t n = 0;
    if (!TextScanner(text).scanUnsigned(n)) return noChange;
    return outOfRange;
}

Outcome split4_1_11(std::string_view text) {
    int64_t parts[3] = {0, 0, 0};
    if (scanDottedUnsigned(text, parts, 3) != 3) return noChange;
    if (!inRange(parts[0], 0, 15) || !inRange(parts[1], 0, 1) || !inRange(parts[2], 0, 2047))
        return outOfRange;
    return accept(parts[0] * 4096 + parts[1] * 2048 + parts[2]);
}

} // namespace

uint32_t serialPrefixForAddress(uint16_t address) {
    if (address >= 2700) return 3;
    if (address >= 2300) return 2;
    if (address >= 2000) return 1;
    if (address >= 1000) return 8;
    return 0;
}

ParseResult ParseRowValue(const QString& text, const RowState& row, const QLocale& locale) {
    ParseResult result;
    result.value = row.value;
    const ValueType type = rowType(row);
    if (type == vtDate || type == vtTime) {
        const std::optional<uint16_t> value =
            type == vtDate ? parseDateText(text, locale) : parseTimeText(text);
        if (!value) {
            result.status = ParseStatus::ConversionError;
            result.message = QLatin1Char('\'') + text +
                             (type == vtDate ? QLatin1String("' is not a valid date")
                                             : QLatin1String("' is not a valid time"));
            return result;
        }
        result.status = ParseStatus::Ok;
        result.value = *value;
        return result;
    }

    // Characters outside Latin-1 become '?', which no conversion accepts.
    const QByteArray latin1 = text.toLatin1();
    const std::string_view bytes(latin1.constData(), static_cast<std::size_t>(latin1.size()));
    Outcome outcome = noChange;
    switch (type) {
    case vtSerial:
        outcome = serial(bytes, row.address);
        break;
    case vtCenti:
        outcome = centi(bytes);
        break;
    case vtCounter:
        outcome = counter(bytes);
        break;
    case vtSplit12_4:
        outcome = split12_4(bytes);
        break;
    case vtSplit4_1_11:
        outcome = split4_1_11(bytes);
        break;
    case vtUnsigned:
        outcome = oneRegister(bytes, kUnsignedRange);
        break;
    case vtSigned:
        outcome = oneRegister(bytes, kSignedRange);
        break;
    default:
        outcome = oneRegister(bytes, kEitherReading);
        break;
    }
    result.status = outcome.status;
    if (outcome.status == ParseStatus::Ok) result.value = outcome.value;
    if (outcome.status == ParseStatus::OutOfRange)
        result.message = QLatin1String("Value out of range: ") + text;
    return result;
}

} // namespace tarvolin
