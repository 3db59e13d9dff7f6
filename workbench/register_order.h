// The order in which a 32-bit or 64-bit value lies in its registers, and its names.
//
// The bytes of the value are lettered from the most significant: A B C D for 32 bits, A B C D
// E F G H for 64 bits. An order is named by those letters as they come on the wire, register n
// first, each register's high byte first, as Modbus sends a single register:
//
//   ABCD      register n holds A B, n+1 holds C D                      (big-endian)
//   CDAB      register n holds C D, n+1 holds A B                      (word-swapped)
//   BADC      register n holds B A, n+1 holds D C                      (byte-swapped)
//   DCBA      register n holds D C, n+1 holds B A                      (byte-and-word-swapped)
//   ABCDEFGH  n: A B, n+1: C D, n+2: E F, n+3: G H                     (big-endian)
//   GHEFCDAB  n: G H, n+1: E F, n+2: C D, n+3: A B                     (word-swapped)
//   BADCFEHG  n: B A, n+1: D C, n+2: F E, n+3: H G                     (byte-swapped)
//   HGFEDCBA  n: H G, n+1: F E, n+2: D C, n+3: B A                     (byte-and-word-swapped)
//
// "Word-swapped" means the registers in reverse order, for 64 bits as for 32. Files and the
// screen always show the letters; the aliases in brackets are read on input only. Names that
// devices' manuals use for different orders ("little-endian" is CDAB in some, DCBA in others)
// are refused with the letters to write instead: a name the user cannot match to the letters is
// what makes a value come out wrong.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>

namespace tarvolin {

enum class RegisterOrder : uint8_t { abcd, cdab, badc, dcba };

struct RegisterOrderInfo {
    RegisterOrder order;
    const char* name32;
    const char* name64;
    bool wordsReversed; // register n holds the least significant word
    bool bytesSwapped;  // each register holds its word's low byte first
};

std::span<const RegisterOrderInfo> registerOrders();

// The letters of the order for a value of `registers` registers (2 or 4).
QString orderName(RegisterOrder order, int registers);
// "CDAB: register n holds C D, register n+1 holds A B": the layout worked out by moving the
// letters themselves, so it cannot disagree with what decoding does.
QString orderRule(RegisterOrder order, int registers);
// "ABCD, CDAB, BADC or DCBA" (or the four 64-bit names), for messages.
QString orderNameList(int registers);

struct OrderNameResult {
    std::optional<RegisterOrder> order;
    QString error; // when order is empty: why the name is none
};
// Letters in any case, or an alias (letter case, blanks and underscores for hyphens aside).
// The letters of the other width are refused rather than guessed.
OrderNameResult orderFromName(QStringView text, int registers);

// The value's bytes, A first, laid into registers (register n first) in the order; and back.
// bytes.size() is twice registers.size().
void registersFromValueBytes(std::span<const uint8_t> bytes, RegisterOrder order,
                             std::span<uint16_t> registers);
void valueBytesFromRegisters(std::span<const uint16_t> registers, RegisterOrder order,
                             std::span<uint8_t> bytes);

} // namespace tarvolin
