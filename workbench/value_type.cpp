#include "workbench/value_type.h"

#include <QStringList>

namespace tarvolin {
namespace {

using K = ValueKind;
constexpr ValueKindInfo kKinds[] = {
    // kind, name, registers, integer, signed, floating, scalable
    {K::bit, "bit", 1, true, false, false, false},
    {K::u16, "u16", 1, true, false, false, true},
    {K::i16, "i16", 1, true, true, false, true},
    {K::hex, "hex", 1, true, false, false, false},
    {K::u32, "u32", 2, true, false, false, true},
    {K::i32, "i32", 2, true, true, false, true},
    {K::f32, "f32", 2, false, true, true, true},
    {K::u64, "u64", 4, true, false, false, true},
    {K::i64, "i64", 4, true, true, false, true},
    {K::f64, "f64", 4, false, true, true, true},
    {K::string, "string", 0, false, false, false, false},
    {K::bitField, "bits", 1, true, false, false, false},
};

// A decimal number of plain digits, within [low, high].
std::optional<int> smallNumber(QStringView text, int low, int high) {
    if (text.isEmpty() || text.size() > 3) return std::nullopt;
    int n = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        n = n * 10 + (c.unicode() - '0');
    }
    if (n < low || n > high) return std::nullopt;
    return n;
}

QString kindNames() {
    QStringList names;
    for (const ValueKindInfo& k : kKinds)
        names << (k.kind == K::string  ? QStringLiteral("string N")
                  : k.kind == K::bitField ? QStringLiteral("bits F-L")
                                          : QString::fromLatin1(k.name));
    return names.join(QLatin1String(", "));
}

} // namespace

std::span<const ValueKindInfo> valueKinds() {
    return kKinds;
}

const ValueKindInfo& kindInfo(ValueKind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}

int registerCount(const DeviceValueType& type) {
    return type.kind == K::string ? type.length : kindInfo(type.kind).registers;
}

bool hasOrder(const DeviceValueType& type) {
    return type.kind != K::string && kindInfo(type.kind).registers > 1;
}

int valueBits(const DeviceValueType& type) {
    if (type.kind == K::bit) return 1;
    if (type.kind == K::bitField) return type.lastBit - type.firstBit + 1;
    return registerCount(type) * 16;
}

QString typeName(const DeviceValueType& type) {
    if (type.kind == K::string) return QStringLiteral("string %1").arg(type.length);
    if (type.kind == K::bitField)
        return type.firstBit == type.lastBit
                   ? QStringLiteral("bits %1").arg(type.firstBit)
                   : QStringLiteral("bits %1-%2").arg(type.firstBit).arg(type.lastBit);
    return QString::fromLatin1(kindInfo(type.kind).name);
}

TypeNameResult typeFromName(QStringView text) {
    for (const ValueKindInfo& k : kKinds)
        if (k.registers > 0 && k.kind != K::bitField && text == QLatin1String(k.name))
            return {DeviceValueType{k.kind, 0, 0, 0}, {}};
    if (text == QLatin1String("string") || text.startsWith(QLatin1String("string "))) {
        const std::optional<int> n = smallNumber(text.mid(7), 1, kMaxStringRegisters);
        if (!n)
            return {std::nullopt,
                    QStringLiteral("\"%1\": a string takes its length in registers, 1 to %2 "
                                   "(\"string 10\" holds 20 characters)")
                        .arg(text.toString())
                        .arg(kMaxStringRegisters)};
        return {DeviceValueType{K::string, uint8_t(*n), 0, 0}, {}};
    }
    if (text == QLatin1String("bits") || text.startsWith(QLatin1String("bits "))) {
        const QStringView range = text.mid(5);
        const qsizetype dash = range.indexOf(QLatin1Char('-'));
        const std::optional<int> first = smallNumber(dash < 0 ? range : range.left(dash), 0, 15);
        const std::optional<int> last = dash < 0 ? first : smallNumber(range.mid(dash + 1), 0, 15);
        if (!first || !last || *first > *last)
            return {std::nullopt,
                    QStringLiteral("\"%1\": a bit field names its bits of the register, 0 to 15, "
                                   "the lower first (\"bits 4-7\", \"bits 3\")")
                        .arg(text.toString())};
        return {DeviceValueType{K::bitField, 0, uint8_t(*first), uint8_t(*last)}, {}};
    }
    return {std::nullopt,
            QStringLiteral("unknown type \"%1\" (%2)").arg(text.toString(), kindNames())};
}

bool allowedInTable(ValueKind kind, RegisterTable table) {
    return (kind == K::bit) == tableInfo(table).bits;
}

} // namespace tarvolin
