/*
 * Reads numbers from text at a cursor, pos_. The three scan methods differ only in the base they
 * pass to signedNumber(), which handles white space, sign and prefix and leaves the digits to
 * digits(). A failed number puts the cursor back where it started.
 */
#include "regmap/scan.h"

namespace tarvolin {
namespace {

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Larger than any radix used, so it ends the digit loop.
    return 99;
}

} // namespace

void TextScanner::skipSpace() {
    while (pos_ < text_.size() && isCSpace(text_[pos_])) ++pos_;
}

bool TextScanner::literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
}

bool TextScanner::digits(int base, uint64_t& magnitude) {
    const std::size_t begin = pos_;
    magnitude = 0;
    while (pos_ < text_.size() && digitValue(text_[pos_]) < base) {
        // Cannot overflow: magnitude is at most 2^40 before each step, and the radix at most 16.
        magnitude = magnitude * base + digitValue(text_[pos_]);
        if (overflow_ == ScanOverflow::Wrap32)
            magnitude &= 0xFFFFFFFFu;
        else if (magnitude > kScanSaturation)
            magnitude = kScanSaturation;
        // Digits are consumed even once saturated, so the cursor ends after the whole number.
        ++pos_;
    }
    return pos_ > begin;
}

bool TextScanner::signedNumber(Base base, int64_t& out) {
    const std::size_t start = pos_;
    skipSpace();
    bool negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
        negative = text_[pos_] == '-';
        ++pos_;
    }
    // "0x" is a prefix only when a hexadecimal digit follows; else the number is the "0".
    const bool hexPrefix = base != Base::Decimal && pos_ + 2 < text_.size() && text_[pos_] == '0' &&
                           (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X') &&
                           digitValue(text_[pos_ + 2]) < 16;
    if (hexPrefix) pos_ += 2;
    int radix = 10;
    // In automatic base "010" gives 8, while "09" gives 0 and stops before the 9.
    if (base == Base::Hex || hexPrefix)
        radix = 16;
    else if (base == Base::Automatic && pos_ < text_.size() && text_[pos_] == '0')
        radix = 8; // the leading 0 itself is an octal digit
    uint64_t magnitude = 0;
    if (!digits(radix, magnitude)) {
        pos_ = start;
        return false;
    }
    // Wrapped, "-1" becomes 4294967295; saturated, it stays -1.
    if (overflow_ == ScanOverflow::Wrap32)
        out = static_cast<uint32_t>(negative ? 0u - magnitude : magnitude);
    else
        out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool TextScanner::scanUnsigned(int64_t& out) {
    return signedNumber(Base::Decimal, out);
}
bool TextScanner::scanInteger(int64_t& out) {
    return signedNumber(Base::Automatic, out);
}
bool TextScanner::scanHex(int64_t& out) {
    return signedNumber(Base::Hex, out);
}

// Stops at the first failure and leaves the remaining parts untouched: "12.5" with a count of 3
// returns 2 and does not set parts[2].
int scanDottedUnsigned(std::string_view text, int64_t* parts, int count) {
    TextScanner scanner(text);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !scanner.literal('.')) return i;
        if (!scanner.scanUnsigned(parts[i])) return i;
    }
    return count;
}

} // namespace tarvolin
