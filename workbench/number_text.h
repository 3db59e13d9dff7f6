// Numbers as the workbench shows them and reads them: whatever the locale the process runs in,
// a decimal point, and texts that read back as the same number.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>

namespace tarvolin {

// The shortest text that reads back as the same float or double, always with a point or an
// exponent so that it shows as a floating-point number ("1.0", "0.1", "1e+20"); "NaN", "inf",
// "-inf" for the values that are no number.
QString floatText(float value);
QString doubleText(double value);
// The shortest text that reads back as the same double, without a point added ("0.1", "1",
// "-40"): scale and offset in files and explanations.
QString plainNumberText(double value);
// A scaled value: fixed places, or with kAutoDecimals up to 15 significant digits. Never "-0".
QString scaledText(double value, int decimals);
// A whole number exactly, with `decimals` zeros after a point when they are asked for.
QString wholeText(int64_t value, int decimals);
QString wholeText(uint64_t value, int decimals);

// What a typed number is. The whole text must be the number, blanks around it aside.
struct NumberText {
    enum class Kind {
        none,      // no number at all
        integer,   // digits only, or 0x and hexadecimal digits: exact in `magnitude`
        decimal,   // with a fraction or an exponent: `decimal` holds it for from_chars
        nonFinite, // "nan", "inf", "infinity"
    };
    Kind kind = Kind::none;
    bool negative = false;
    bool hex = false;
    uint64_t magnitude = 0;
    bool overflow = false; // an integer beyond 64 bits
    std::string decimal;   // "-12.5e3": the sign, the digits, a point, the exponent
};
// A decimal comma is read like the point (a text typed in a German-speaking office must not
// lose its fraction); no thousands separators.
NumberText readNumberText(QStringView text);

// A finite decimal number for the fields of a file (scale, offset): digits with an optional
// sign, fraction and exponent, no comma, no blanks.
std::optional<double> fileNumber(QStringView text);

} // namespace tarvolin
