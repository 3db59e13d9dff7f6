// Reading a number from the start of an entry field the way the C conversions "%i" and "%x"
// do: leading white space skipped, reading stops at the first character that does not belong
// to the number.
#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

namespace tarvolin {

enum class NumberFormat {
    Integer, // "%i": optional sign, then decimal, hexadecimal after "0x", octal after a leading "0"
    Hex,     // "%x": optional sign, hexadecimal digits, optionally after "0x"
};

// The number's low 32 bits (a negative number in two's complement), or nothing when the text
// does not begin with a number.
std::optional<uint32_t> scanNumber(QStringView text, NumberFormat format);

} // namespace tarvolin
