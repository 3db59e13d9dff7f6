#include "workbench/value_explain.h"

#include "workbench/number_text.h"
#include "workbench/value_codec.h"

#include <QStringList>

#include <bit>
#include <cmath>

namespace tarvolin {
namespace {

QString hexBytes(std::span<const uint8_t> bytes) {
    QStringList parts;
    for (uint8_t b : bytes) parts << QString::asprintf("%02X", unsigned{b});
    return parts.join(QLatin1Char(' '));
}

// The raw number as the type reads it, before scale and offset.
QString rawNumberText(const DeviceRow& row, uint64_t raw) {
    switch (row.type.kind) {
    case ValueKind::i16:
        return QString::number(static_cast<int16_t>(raw));
    case ValueKind::i32:
        return QString::number(static_cast<int32_t>(raw));
    case ValueKind::i64:
        return QString::number(static_cast<int64_t>(raw));
    case ValueKind::f32:
        return floatText(std::bit_cast<float>(static_cast<uint32_t>(raw)));
    case ValueKind::f64:
        return doubleText(std::bit_cast<double>(raw));
    default:
        return QString::number(raw);
    }
}

} // namespace

QString hexWords(std::span<const uint16_t> registers) {
    QStringList words;
    for (uint16_t r : registers) words << QString::asprintf("0x%04X", unsigned{r});
    return words.join(QLatin1Char(' '));
}

QString explainValue(const DeviceRow& row, std::span<const uint16_t> registers) {
    const int count = registerCount(row.type);
    if (registers.size() != std::size_t(count))
        return QStringLiteral("%1 registers for the type %2, which takes %3")
            .arg(registers.size())
            .arg(typeName(row.type))
            .arg(count);
    const DecodedValue decoded = decodeValue(row, registers);
    if (tableInfo(row.table).bits)
        return QStringLiteral("%1 %2 = %3")
            .arg(tableName(row.table), registers[0] ? QStringLiteral("on") : QStringLiteral("off"),
                 decoded.text);

    QStringList lines;
    lines << QLatin1String("registers ") + hexWords(registers);
    const std::vector<uint8_t> bytes = valueBytes(row, registers);
    if (hasOrder(row.type)) {
        lines << orderRule(row.order, count);
        lines << QStringLiteral("bytes A-%1: %2").arg(QChar('A' + 2 * count - 1), hexBytes(bytes));
    }
    if (row.type.kind == ValueKind::string) {
        lines << QStringLiteral("bytes: %1").arg(hexBytes(bytes));
        lines << QStringLiteral("as %1 = \"%2\"").arg(typeName(row.type), decoded.text);
        return lines.join(QLatin1Char('\n'));
    }
    const uint64_t raw = rawValue(row, registers);
    const bool scaled = row.scale != 1 || row.offset != 0;
    const QString rawHex = row.type.kind == ValueKind::bitField
                               ? QString::asprintf("0x%04X", unsigned{registers[0]})
                               : QStringLiteral("0x") +
                                     QString::number(raw, 16).toUpper().rightJustified(
                                         4 * count, QLatin1Char('0'));
    const QString as = row.type.kind == ValueKind::bitField
                           ? typeName(row.type)
                           : QLatin1String("as ") + typeName(row.type);
    lines << QStringLiteral("%1 %2 = %3")
                 .arg(rawHex, as,
                      scaled ? rawNumberText(row, raw) : textWithUnit(row, decoded.text));
    if (scaled) {
        const QString offset = row.offset < 0
                                   ? QLatin1String("- ") + plainNumberText(-row.offset)
                                   : QLatin1String("+ ") + plainNumberText(row.offset);
        lines << QStringLiteral("× %1 %2 = %3")
                     .arg(plainNumberText(row.scale), offset, textWithUnit(row, decoded.text));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace tarvolin
