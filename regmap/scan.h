// The numeric conversions "%u", "%i" and "%x" of scanf over typed text, with scanf's rules:
// leading white space is skipped, a sign is optional, "%i" reads "0x" as hexadecimal and a
// leading 0 as octal, "%x" takes an optional "0x". Reading stops at the first character that
// does not belong to the number. Unlike scanf the result is never undefined: what a number too
// large for the conversion gives is chosen by the caller (ScanOverflow).
//
// The value entry of the grids and the fields of a remote command both read their numbers here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvolin {

// Bound of saturated magnitudes: beyond every 32-bit register value, yet far from overflow.
inline constexpr uint64_t kScanSaturation = uint64_t{1} << 40;

// What a number too large for 32 bits gives.
enum class ScanOverflow {
    // Its magnitude saturates at kScanSaturation, far outside every register's range, so the
    // range check of the value entry refuses it instead of writing some other number.
    Saturate,
    // Its low 32 bits, a negative number in two's complement, as scanf into an unsigned field
    // gives them: the result lies in 0 .. 2^32 - 1. A remote command's fields go to the device
    // this way, "-1" as FF FF.
    Wrap32,
};

class TextScanner {
public:
    explicit TextScanner(std::string_view text, ScanOverflow overflow = ScanOverflow::Saturate)
        : text_(text), overflow_(overflow) {}

    // "%u": optional sign, decimal digits. A minus sign gives a negative result when saturating,
    // which callers treat as out of range instead of wrapping it to a huge unsigned number.
    bool scanUnsigned(int64_t& out);
    // "%i": optional sign, then hexadecimal after "0x", octal after a leading 0, else decimal.
    bool scanInteger(int64_t& out);
    // "%x": optional sign, hexadecimal digits, optionally after "0x".
    bool scanHex(int64_t& out);
    // A literal character of the format: must be the very next character (no skipping).
    bool literal(char c);

    std::size_t position() const { return pos_; }

private:
    enum class Base { Decimal, Automatic, Hex };

    void skipSpace();
    bool digits(int base, uint64_t& magnitude);
    bool signedNumber(Base base, int64_t& out);

    std::string_view text_;
    ScanOverflow overflow_;
    std::size_t pos_ = 0;
};

// Number of conversions of "%u" separated by '.' literals ("%u.%u", "%u.%u.%u") that succeed,
// as scanf counts them; parts[] receives the converted values, saturated.
int scanDottedUnsigned(std::string_view text, int64_t* parts, int count);

} // namespace tarvolin
