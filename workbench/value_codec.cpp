/*
 * Converts between a row's registers and the value shown or typed for it. Decoding goes from
 * registers to bytes in value order, to one raw 64-bit number, to a number and its text. Encoding
 * picks a parser by the row's kind, undoes scale and offset, and lays the raw number into
 * registers. Both directions take the register order from effectiveOrder, so what is written reads
 * back in the same layout. A refused entry comes back as a status and a message.
 */
#include "workbench/value_codec.h"

#include "workbench/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace tarvolin {
namespace {

bool isBitTable(const DeviceRow& row) {
    return tableInfo(row.table).bits;
}

// A type without an order is laid out high byte first, whatever row.order holds.
RegisterOrder effectiveOrder(const DeviceRow& row) {
    return hasOrder(row.type) ? row.order : RegisterOrder::abcd;
}

// A field of 4 bits gives 0xF. The width must stay below 64, where the shift would be undefined.
uint64_t bitFieldMask(const DeviceValueType& type) {
    return (uint64_t{1} << valueBits(type)) - 1;
}

bool unscaled(const DeviceRow& row) {
    return row.scale == 1 && row.offset == 0;
}

// The raw value of a whole-number type as a signed or unsigned 64-bit number.
int64_t signedRaw(const DeviceRow& row, uint64_t raw) {
    // The narrowing cast brings back the sign: 0xFFFE as i16 is -2. Unsigned kinds come through
    // the default too, but decodeValue uses the result for signed kinds only.
    switch (row.type.kind) {
    case ValueKind::i16:
        return static_cast<int16_t>(raw);
    case ValueKind::i32:
        return static_cast<int32_t>(raw);
    default:
        return static_cast<int64_t>(raw);
    }
}

// The text ends at the first zero byte, which drops the padding stringEntry adds. A byte outside
// printable ASCII is shown as its code, a line feed as \x0A.
QString stringText(std::span<const uint8_t> bytes) {
    QString text;
    for (uint8_t b : bytes) {
        if (b == 0) break;
        if (b >= 0x20 && b < 0x7F) text += QLatin1Char(char(b));
        else text += QString::asprintf("\\x%02X", unsigned{b});
    }
    return text;
}

// The largest magnitudes a whole-number type takes, above and below zero.
struct WholeRange {
    uint64_t maxPositive;
    uint64_t maxNegative;
};

// Magnitudes are kept apart by sign because the negative side reaches one further: i16 takes 32767
// but -32768.
WholeRange wholeRange(const DeviceValueType& type) {
    switch (type.kind) {
    case ValueKind::u16:
        return {0xFFFF, 0};
    case ValueKind::i16:
        return {0x7FFF, 0x8000};
    case ValueKind::hex: // either reading of the 16 bits, as the grid's hexadecimal rows
        return {0xFFFF, 0x8000};
    case ValueKind::u32:
        return {0xFFFFFFFF, 0};
    case ValueKind::i32:
        return {0x7FFFFFFF, 0x80000000};
    case ValueKind::u64:
        return {UINT64_MAX, 0};
    case ValueKind::i64:
        // The 1 is added after the conversion to unsigned, as INT64_MAX + 1 would overflow.
        return {uint64_t(INT64_MAX), uint64_t(INT64_MAX) + 1};
    case ValueKind::bitField:
        return {bitFieldMask(type), 0};
    default:
        return {0, 0};
    }
}

EntryResult refused(EntryStatus status, const QString& message) {
    EntryResult r;
    r.status = status;
    r.message = message;
    return r;
}

EntryResult accepted(std::vector<uint16_t> registers) {
    EntryResult r;
    r.status = EntryStatus::ok;
    r.registers = std::move(registers);
    return r;
}

EntryResult outOfRange(const QString& text) {
    return refused(EntryStatus::outOfRange, QLatin1String("Value out of range: ") + text);
}

EntryResult notANumber(const QString& text) {
    return refused(EntryStatus::notANumber, QLatin1String("Not a number: ") + text);
}

// from_chars ignores the locale, so the decimal sign is always a point. The whole text must be
// used up, and a number outside T's range also gives nothing.
template <typename T> std::optional<T> parsed(const std::string& decimal) {
    T value{};
    const char* end = decimal.data() + decimal.size();
    const auto r = std::from_chars(decimal.data(), end, value);
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return value;
}

EntryResult bitEntry(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("on") || t == QLatin1String("true"))
        return accepted({1});
    if (t == QLatin1String("0") || t == QLatin1String("off") || t == QLatin1String("false"))
        return accepted({0});
    return refused(EntryStatus::notANumber, QLatin1String("Not 0 or 1: ") + text);
}

EntryResult stringEntry(const DeviceRow& row, const QString& text) {
    const int capacity = 2 * registerCount(row.type);
    // Starts as zeros, so a short text also clears what an earlier, longer one left in the row:
    // "ABC" in two registers is 0x4142, 0x4300.
    std::vector<uint8_t> bytes(std::size_t(capacity), 0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // After this loop each character is one byte, which lets the length below be compared with
        // the capacity.
        if (c < 0x20 || c >= 0x7F) return refused(EntryStatus::notAscii, QLatin1String("Not ASCII text: ") + text);
    }
    if (text.size() > capacity)
        return refused(EntryStatus::tooLong,
                       QStringLiteral("Text too long: %1 (%2 characters, the row holds %3)")
                           .arg(text)
                           .arg(text.size())
                           .arg(capacity));
    for (qsizetype i = 0; i < text.size(); ++i) bytes[std::size_t(i)] = uint8_t(text[i].unicode());
    std::vector<uint16_t> registers(std::size_t(registerCount(row.type)));
    registersFromValueBytes(bytes, RegisterOrder::abcd, registers);
    return accepted(std::move(registers));
}

// The typed number without the blanks around it and the row's unit after it, as the value is
// shown. Only a unit after a blank is taken off: "0x1A" is a number in amperes, not 0x1 A.
QString numberPart(const DeviceRow& row, const QString& text) {
    const QString t = text.trimmed();
    if (row.unit.isEmpty() || !t.endsWith(row.unit)) return t;
    const QString number = t.chopped(row.unit.size());
    // The unit alone, or a unit without a blank before it, leaves the text as typed.
    if (number.isEmpty() || !number.back().isSpace()) return t;
    return number.trimmed();
}

// Works out sign and magnitude, checks them against the type's range, and only then forms the raw
// bits. Bit fields go on to be merged into the register's current value.
EntryResult wholeEntry(const DeviceRow& row, const QString& text, const NumberText& n,
                       std::optional<uint16_t> current) {
    const WholeRange range = wholeRange(row.type);
    bool negative = n.negative;
    uint64_t magnitude = 0;
    // A whole number on an unscaled row never passes through a double, which would turn
    // 9007199254740993 into 9007199254740992.
    if (n.kind == NumberText::Kind::integer && unscaled(row)) {
        if (n.overflow) return outOfRange(text);
        magnitude = n.magnitude;
    } else {
        const std::optional<double> typed = parsed<double>(n.decimal);
        if (!typed) return outOfRange(text);
        // Rounds to the nearest raw step: with scale 0.5 and offset 0, a typed 10.3 is 20.6 steps
        // and becomes 21.
        const double raw = std::round((*typed - row.offset) / row.scale);
        constexpr double k2to64 = 18446744073709551616.0;
        // Has to come before the cast below, since converting a double of 2^64 or more to uint64_t
        // is undefined.
        if (!std::isfinite(raw) || std::fabs(raw) >= k2to64) return outOfRange(text);
        negative = raw < 0;
        magnitude = static_cast<uint64_t>(std::fabs(raw));
    }
    if (magnitude == 0) negative = false;
    if (magnitude > (negative ? range.maxNegative : range.maxPositive)) return outOfRange(text);
    // Two's complement in 64 bits: -1 becomes all ones, and registersOfRaw keeps the low bytes,
    // 0xFFFF for i16.
    uint64_t raw = negative ? ~magnitude + 1 : magnitude;
    if (row.type.kind != ValueKind::bitField) return accepted(registersOfRaw(row, raw));
    // The register's other bits belong to other values and are written along with these, so they
    // must be known.
    if (!current)
        return refused(EntryStatus::needsRegister,
                       QStringLiteral("The register must be read before its bits are written: ") +
                           text);
    const uint64_t mask = bitFieldMask(row.type) << row.type.firstBit;
    // For a 4-bit field from bit 4, with 0xABCD in the register and 5 typed, the mask is 0x00F0
    // and the result 0xAB5D.
    raw = (uint64_t{*current} & ~mask) | (raw << row.type.firstBit);
    return accepted({static_cast<uint16_t>(raw)});
}

EntryResult floatEntry(const DeviceRow& row, const QString& text, const NumberText& n) {
    const bool single = row.type.kind == ValueKind::f32;
    if (unscaled(row)) {
        if (single) {
            // Parsed straight to float, so the typed text is rounded once and not first to a
            // double.
            const std::optional<float> f = parsed<float>(n.decimal);
            if (!f || !std::isfinite(*f)) return outOfRange(text);
            return accepted(registersOfRaw(row, std::bit_cast<uint32_t>(*f)));
        }
        const std::optional<double> d = parsed<double>(n.decimal);
        if (!d || !std::isfinite(*d)) return outOfRange(text);
        return accepted(registersOfRaw(row, std::bit_cast<uint64_t>(*d)));
    }
    const std::optional<double> typed = parsed<double>(n.decimal);
    if (!typed) return outOfRange(text);
    const double raw = (*typed - row.offset) / row.scale;
    if (!std::isfinite(raw)) return outOfRange(text);
    if (single) {
        // Checked before the cast, because a double outside float's range has no defined
        // conversion.
        if (std::fabs(raw) > std::numeric_limits<float>::max()) return outOfRange(text);
        return accepted(registersOfRaw(row, std::bit_cast<uint32_t>(static_cast<float>(raw))));
    }
    return accepted(registersOfRaw(row, std::bit_cast<uint64_t>(raw)));
}

} // namespace

// Most significant byte first for numbers. A row in a bit table gives a single byte, 0 or 1, and 0
// when there are no registers.
std::vector<uint8_t> valueBytes(const DeviceRow& row, std::span<const uint16_t> registers) {
    if (isBitTable(row)) return {uint8_t(!registers.empty() && registers[0] != 0)};
    std::vector<uint8_t> bytes(registers.size() * 2);
    valueBytesFromRegisters(registers, effectiveOrder(row), bytes);
    return bytes;
}

uint64_t rawValue(const DeviceRow& row, std::span<const uint16_t> registers) {
    // A string can be longer than the eight bytes a raw number holds; decodeValue takes its text
    // from valueBytes instead.
    if (row.type.kind == ValueKind::string) return 0;
    uint64_t raw = 0;
    for (uint8_t b : valueBytes(row, registers)) raw = raw << 8 | b;
    if (row.type.kind == ValueKind::bitField) raw = (raw >> row.type.firstBit) & bitFieldMask(row.type);
    return raw;
}

// The reverse of rawValue, except for strings. Bits above the type's width are dropped, which is
// what makes a negative number fit a narrow type. For a bit field the rest of the register comes
// out as 0, so wholeEntry does its own merge.
std::vector<uint16_t> registersOfRaw(const DeviceRow& row, uint64_t raw) {
    if (isBitTable(row)) return {uint16_t(raw & 1)};
    if (row.type.kind == ValueKind::bitField)
        return {uint16_t((raw & bitFieldMask(row.type)) << row.type.firstBit)};
    const std::size_t count = std::size_t(registerCount(row.type));
    std::vector<uint8_t> bytes(count * 2, 0);
    // Fills from the last byte backwards and stops after eight, when raw is used up.
    for (std::size_t i = bytes.size(); i-- > 0 && bytes.size() - 1 - i < 8;) {
        bytes[i] = static_cast<uint8_t>(raw);
        raw >>= 8;
    }
    std::vector<uint16_t> registers(count);
    registersFromValueBytes(bytes, effectiveOrder(row), registers);
    return registers;
}

DecodedValue decodeValue(const DeviceRow& row, std::span<const uint16_t> registers) {
    DecodedValue v;
    // A wrong number of registers returns before ok is set, so nothing is decoded from part of a
    // value.
    if (registers.size() != std::size_t(registerCount(row.type))) return v;
    v.ok = true;
    const ValueKind kind = row.type.kind;
    if (kind == ValueKind::string) {
        v.text = stringText(valueBytes(row, registers));
        v.number = std::numeric_limits<double>::quiet_NaN();
        return v;
    }
    const uint64_t raw = rawValue(row, registers);
    // Shown as the register's bits: scale, offset and decimals have no effect here.
    if (kind == ValueKind::hex) {
        v.text = QString::asprintf("0x%04X", unsigned(raw));
        v.number = double(raw);
        return v;
    }
    if (kind == ValueKind::f32 || kind == ValueKind::f64) {
        const double f = kind == ValueKind::f32
                             ? double(std::bit_cast<float>(static_cast<uint32_t>(raw)))
                             : std::bit_cast<double>(raw);
        if (unscaled(row)) {
            v.number = f;
            if (row.decimals != kAutoDecimals) v.text = scaledText(f, row.decimals);
            else if (kind == ValueKind::f32) v.text = floatText(static_cast<float>(f));
            else v.text = doubleText(f);
            return v;
        }
        v.number = f * row.scale + row.offset;
        v.text = scaledText(v.number, row.decimals);
        return v;
    }
    const bool isSigned = kindInfo(kind).isSigned;
    const int64_t s = signedRaw(row, raw);
    // The text is made from the integer, so a 64-bit value keeps all its digits even where
    // v.number, a double, has to round.
    if (unscaled(row)) {
        const int places = row.decimals == kAutoDecimals ? 0 : row.decimals;
        v.text = isSigned ? wholeText(s, places) : wholeText(raw, places);
        v.number = isSigned ? double(s) : double(raw);
        return v;
    }
    // An i16 register of 0xFF38 is -200, and with scale 0.1 and offset 0 it shows as -20.
    v.number = (isSigned ? double(s) : double(raw)) * row.scale + row.offset;
    v.text = scaledText(v.number, row.decimals);
    return v;
}

// numberPart relies on this blank to take the unit off again when a shown value is typed back.
QString textWithUnit(const DeviceRow& row, const QString& text) {
    return row.unit.isEmpty() ? text : text + QLatin1Char(' ') + row.unit;
}

// Bits and strings branch off before the text is read as a number, since "on" or a word is valid
// there. Messages quote the entry as typed, unit included. current matters only for bit fields.
EntryResult encodeEntry(const DeviceRow& row, const QString& text, std::optional<uint16_t> current) {
    if (!row.writable)
        return refused(EntryStatus::notWritable, QStringLiteral("Not writable: %1").arg(row.name));
    const ValueKind kind = row.type.kind;
    if (kind == ValueKind::bit) return bitEntry(text);
    if (kind == ValueKind::string) return stringEntry(row, text);
    const NumberText n = readNumberText(numberPart(row, text));
    if (n.kind == NumberText::Kind::none) return notANumber(text);
    if (n.kind == NumberText::Kind::nonFinite)
        return refused(EntryStatus::notFinite,
                       QLatin1String("NaN and infinity are not written: ") + text);
    if (n.hex && !kindInfo(kind).integer)
        return refused(EntryStatus::notANumber,
                       QLatin1String("Hexadecimal is for whole-number rows: ") + text);
    if (n.hex && !unscaled(row))
        return refused(EntryStatus::notANumber,
                       QLatin1String("Hexadecimal is for rows without scale and offset: ") + text);
    if (kindInfo(kind).floating) return floatEntry(row, text, n);
    return wholeEntry(row, text, n, current);
}

} // namespace tarvolin
