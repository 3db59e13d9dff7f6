// The numeric conversions "%u" and "%i" of scanf over typed text, with scanf's rules: leading
// white space is skipped, a sign is optional, "%i" reads "0x" as hexadecimal and a leading 0 as
// octal. Unlike scanf the result is never undefined: magnitudes too large for any register
// saturate far outside every register's range, so range checks still refuse them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvolin {

class TextScanner {
public:
    explicit TextScanner(std::string_view text) : text_(text) {}

    // "%u": optional sign, decimal digits. A minus sign gives a negative result here, which
    // callers treat as out of range instead of wrapping it to a huge unsigned number.
    bool scanUnsigned(int64_t& out);
    // "%i": optional sign, then hexadecimal after "0x", octal after a leading 0, else decimal.
    bool scanInteger(int64_t& out);
    // A literal character of the format: must be the very next character (no skipping).
    bool literal(char c);

    std::size_t position() const { return pos_; }

private:
    void skipSpace();
    bool digits(int base, uint64_t& magnitude);
    bool signedNumber(bool autoBase, int64_t& out);

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Bound of saturated magnitudes: beyond every 32-bit register value, yet far from overflow.
inline constexpr uint64_t kScanSaturation = uint64_t{1} << 40;

// Number of conversions of "%u" separated by '.' literals ("%u.%u", "%u.%u.%u") that succeed,
// as scanf counts them; parts[] receives the converted values.
int ScanDottedUnsigned(std::string_view text, int64_t* parts, int count);

} // namespace tarvolin
