/*
 * Moves a value's bytes into registers and back in the four orders, and reads and writes the
 * orders' names. Both sides rest on one table: the names come from its letters, the conversions
 * from its two flags. orderRule joins the two by sending letters through the same conversion that
 * values take.
 */
#include "workbench/register_order.h"

#include <QStringList>

#include <vector>

namespace tarvolin {
namespace {

// infoOf indexes this by the enum's value, so the entries must stand in the order of
// RegisterOrder.
constexpr RegisterOrderInfo kOrders[] = {
    {RegisterOrder::abcd, "ABCD", "ABCDEFGH", false, false},
    {RegisterOrder::cdab, "CDAB", "GHEFCDAB", true, false},
    {RegisterOrder::badc, "BADC", "BADCFEHG", false, true},
    {RegisterOrder::dcba, "DCBA", "HGFEDCBA", true, true},
};

struct Alias {
    // Compared with the output of normalised(), so an entry with a capital, blank or underscore
    // would never match.
    const char* text; // normalised: lower case, hyphens
    RegisterOrder order;
};
constexpr Alias kAliases[] = {
    {"big-endian", RegisterOrder::abcd},
    {"word-swapped", RegisterOrder::cdab},
    {"word-swap", RegisterOrder::cdab},
    {"byte-swapped", RegisterOrder::badc},
    {"byte-swap", RegisterOrder::badc},
    {"byte-and-word-swapped", RegisterOrder::dcba},
    {"word-and-byte-swapped", RegisterOrder::dcba},
};

// Names manuals and tools give to more than one of the four orders.
constexpr const char* kAmbiguous[] = {
    "little-endian", "little", "middle-endian", "mid-little-endian", "mid-big-endian",
    "big-endian-swapped", "little-endian-swapped", "swapped", "reversed",
};

const RegisterOrderInfo& infoOf(RegisterOrder order) {
    return kOrders[static_cast<std::size_t>(order)];
}

// " Word_Swapped " becomes "word-swapped". Each inner blank turns into its own hyphen, so two
// blanks in a row match no alias.
QString normalised(QStringView text) {
    QString s = text.trimmed().toString().toLower();
    s.replace(QLatin1Char('_'), QLatin1Char('-'));
    s.replace(QLatin1Char(' '), QLatin1Char('-'));
    return s;
}

} // namespace

std::span<const RegisterOrderInfo> registerOrders() {
    return kOrders;
}

QString orderName(RegisterOrder order, int registers) {
    const RegisterOrderInfo& info = infoOf(order);
    return QString::fromLatin1(registers == 4 ? info.name64 : info.name32);
}

// For cdab and two registers the letters A B C D become the words 0x4344 and 0x4142, which read
// back as "CDAB: register n holds C D, register n+1 holds A B".
QString orderRule(RegisterOrder order, int registers) {
    std::vector<uint8_t> letters(std::size_t(registers) * 2);
    for (std::size_t i = 0; i < letters.size(); ++i) letters[i] = uint8_t('A' + i);
    std::vector<uint16_t> words(std::size_t(registers), 0);
    registersFromValueBytes(letters, order, words);
    QStringList parts;
    for (int r = 0; r < registers; ++r) {
        const QString reg = r == 0 ? QStringLiteral("register n")
                                   : QStringLiteral("register n+%1").arg(r);
        parts << QStringLiteral("%1 holds %2 %3")
                     .arg(reg)
                     .arg(QChar(words[std::size_t(r)] >> 8))
                     .arg(QChar(words[std::size_t(r)] & 0xFF));
    }
    return orderName(order, registers) + QLatin1String(": ") + parts.join(QLatin1String(", "));
}

QString orderNameList(int registers) {
    QStringList names;
    for (const RegisterOrderInfo& o : kOrders) names << orderName(o.order, registers);
    return names.mid(0, 3).join(QLatin1String(", ")) + QLatin1String(" or ") + names.last();
}

// Tries the letters of both widths first, then the aliases, then the ambiguous names, so that each
// refusal can say why. "cdab" for four registers matches the 32-bit name and is refused with the
// list of 64-bit ones.
OrderNameResult orderFromName(QStringView text, int registers) {
    const int other = registers == 4 ? 2 : 4;
    const QString upper = text.trimmed().toString().toUpper();
    for (const RegisterOrderInfo& o : kOrders) {
        if (upper == orderName(o.order, registers)) return {o.order, {}};
        if (upper == orderName(o.order, other))
            return {std::nullopt,
                    QStringLiteral("%1 is the order of a %2-bit value; a %3-bit value takes %4")
                        .arg(upper)
                        .arg(other * 16)
                        .arg(registers * 16)
                        .arg(orderNameList(registers))};
    }
    const QString name = normalised(text);
    for (const Alias& a : kAliases)
        if (name == QLatin1String(a.text)) return {a.order, {}};
    for (const char* a : kAmbiguous)
        if (name == QLatin1String(a))
            return {std::nullopt,
                    QStringLiteral("\"%1\" names different orders in different manuals: write "
                                   "the order by its letters, %2")
                        .arg(text.toString(), orderNameList(registers))};
    // Both texts go in with one arg() call, so a place marker typed by the user is not replaced by
    // the list.
    return {std::nullopt, QStringLiteral("unknown byte order \"%1\" (%2)")
                              .arg(text.toString(), orderNameList(registers))};
}

// The value bytes 12 34 56 78 (hexadecimal) become 0x5678, 0x1234 in cdab and 0x7856, 0x3412 in
// dcba.
void registersFromValueBytes(std::span<const uint8_t> bytes, RegisterOrder order,
                             std::span<uint16_t> registers) {
    const RegisterOrderInfo& info = infoOf(order);
    const std::size_t n = registers.size();
    for (std::size_t r = 0; r < n && 2 * r + 1 < bytes.size(); ++r) {
        // The word of the value that register r holds, counted from the most significant.
        const std::size_t word = info.wordsReversed ? n - 1 - r : r;
        const uint8_t high = bytes[2 * word], low = bytes[2 * word + 1];
        registers[r] = info.bytesSwapped ? uint16_t(low << 8 | high) : uint16_t(high << 8 | low);
    }
}

// Uses the same index as registersFromValueBytes, because reversing the words and swapping the
// bytes each undo themselves; a change to one function needs the same change in the other.
void valueBytesFromRegisters(std::span<const uint16_t> registers, RegisterOrder order,
                             std::span<uint8_t> bytes) {
    const RegisterOrderInfo& info = infoOf(order);
    const std::size_t n = registers.size();
    for (std::size_t r = 0; r < n && 2 * r + 1 < bytes.size(); ++r) {
        const std::size_t word = info.wordsReversed ? n - 1 - r : r;
        const uint8_t first = uint8_t(registers[r] >> 8), second = uint8_t(registers[r]);
        bytes[2 * word] = info.bytesSwapped ? second : first;
        bytes[2 * word + 1] = info.bytesSwapped ? first : second;
    }
}

} // namespace tarvolin
