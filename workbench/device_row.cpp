#include "workbench/device_row.h"

#include <cmath>

namespace tarvolin {
namespace {

constexpr const char* kFieldNames[] = {"name",  "table",  "address",  "type", "order",
                                       "scale", "offset", "decimals", "unit", "writable"};

// A control character breaks a line of a file; an invisible one (a zero-width space, a byte
// order mark, a direction mark) makes two names look the same and is dropped by some readers;
// half of a surrogate pair is no character at all.
bool hasUnshownCharacter(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (text[i].isSurrogate()) {
            return true;
        }
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format) return true;
    }
    return false;
}

// A text's length as the user counts it: code points, not UTF-16 units.
qsizetype characters(const QString& text) {
    qsizetype n = 0;
    for (QChar c : text)
        if (!c.isLowSurrogate()) ++n;
    return n;
}

} // namespace

bool isShownText(const QString& text) {
    return !hasUnshownCharacter(text);
}

const char* rowFieldName(RowField field) {
    return kFieldNames[static_cast<std::size_t>(field)];
}

uint32_t shownAddress(uint16_t address, AddressBase base) {
    return uint32_t{address} + (base == AddressBase::one ? 1u : 0u);
}

std::optional<uint16_t> addressFromShown(int64_t shown, AddressBase base) {
    const int64_t wire = shown - (base == AddressBase::one ? 1 : 0);
    if (wire < 0 || wire > 65535) return std::nullopt;
    return static_cast<uint16_t>(wire);
}

std::optional<uint16_t> addressFromShownText(QStringView text, AddressBase base) {
    if (text.isEmpty() || text.size() > 6) return std::nullopt;
    int64_t n = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        n = n * 10 + (c.unicode() - '0');
    }
    return addressFromShown(n, base);
}

std::optional<RowProblem> checkRow(const DeviceRow& row) {
    if (row.name.trimmed().isEmpty())
        return RowProblem{RowField::name, QStringLiteral("a row needs a name")};
    if (characters(row.name) > kMaxNameLength)
        return RowProblem{RowField::name,
                          QStringLiteral("the name is longer than %1 characters").arg(kMaxNameLength)};
    if (hasUnshownCharacter(row.name))
        return RowProblem{RowField::name,
                          QStringLiteral("the name holds a control or invisible character")};
    if (!allowedInTable(row.type.kind, row.table))
        return RowProblem{RowField::type,
                          tableInfo(row.table).bits
                              ? QStringLiteral("the table %1 holds bits: the type is bit, not %2")
                                    .arg(tableName(row.table), typeName(row.type))
                              : QStringLiteral("the table %1 holds registers: the type bit is "
                                               "for coils and discrete inputs (a bit of a "
                                               "register is \"bits N\")")
                                    .arg(tableName(row.table))};
    const int count = registerCount(row.type);
    if (count < 1 || int{row.address} + count - 1 > 65535)
        return RowProblem{RowField::address,
                          QStringLiteral("the %1 registers of the type %2 from %3 go past 65535")
                              .arg(count)
                              .arg(typeName(row.type))
                              .arg(row.address)};
    if (!hasOrder(row.type) && row.order != RegisterOrder::abcd)
        return RowProblem{RowField::order,
                          QStringLiteral("the type %1 has no byte order").arg(typeName(row.type))};
    if (!std::isfinite(row.scale) || row.scale == 0)
        return RowProblem{RowField::scale,
                          QStringLiteral("the scale must be a finite number other than 0")};
    if (!std::isfinite(row.offset))
        return RowProblem{RowField::offset, QStringLiteral("the offset must be a finite number")};
    if (!kindInfo(row.type.kind).scalable) {
        if (row.scale != 1)
            return RowProblem{RowField::scale, QStringLiteral("the type %1 is not scaled: its scale is 1")
                                                   .arg(typeName(row.type))};
        if (row.offset != 0)
            return RowProblem{RowField::offset,
                              QStringLiteral("the type %1 is not scaled: its offset is 0")
                                  .arg(typeName(row.type))};
    }
    if (row.decimals != kAutoDecimals && (row.decimals < 0 || row.decimals > kMaxDecimals))
        return RowProblem{RowField::decimals,
                          QStringLiteral("decimals are 0 to %1, or automatic").arg(kMaxDecimals)};
    if (characters(row.unit) > kMaxUnitLength)
        return RowProblem{RowField::unit,
                          QStringLiteral("the unit is longer than %1 characters").arg(kMaxUnitLength)};
    if (hasUnshownCharacter(row.unit))
        return RowProblem{RowField::unit,
                          QStringLiteral("the unit holds a control or invisible character")};
    if (row.writable && !tableInfo(row.table).writable)
        return RowProblem{RowField::writable,
                          QStringLiteral("the table %1 cannot be written").arg(tableName(row.table))};
    return std::nullopt;
}

} // namespace tarvolin
