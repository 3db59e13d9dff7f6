/*
 * Checks text helpers by tables of input and expected result, with no form or device. Two integer
 * readers differ in strictness: strToInt() gives no value for a text it cannot take as a whole,
 * while iniInteger() always comes back with a number. The remaining tests cover the file dialog's
 * filter strings and the message for a port that failed to open.
 */
#include "app/controls/dialog_filter.h"
#include "host/int_text.h"
#include "host/open_failure.h"

#include <cerrno>
#include <climits>
#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// Leading spaces and a sign are accepted, trailing characters are not, not even a space. Out of
// range gives no value instead of a clamped one: 2147483647 passes and 2147483648 does not.
TEST(StrToInt, DecimalIntegersOnly) {
    const struct {
        const char* text;
        std::optional<int> expected;
    } cases[] = {
        {"19200", 19200},
        {"  9600", 9600},
        {"-5", -5},
        {"+7", 7},
        {"-2147483648", INT_MIN},
        {"2147483647", INT_MAX},
        {"2147483648", {}},
        {"abc", {}},
        {"", {}},
        {"-", {}},
        {"12 ", {}},
        {"0x10", {}},
        {"1.5", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strToInt(QString::fromLatin1(c.text)), c.expected) << c.text;
    // Digits of other scripts are no decimal digits here.
    EXPECT_EQ(strToInt(QStringLiteral("\u0661\u0662")), std::nullopt);
    EXPECT_EQ(invalidIntegerMessage(QStringLiteral("abc")), "'abc' is not a valid integer value.");
}

// The fallback 9 is used only for an absent or empty value. Otherwise the leading digits count:
// "12abc" gives 12, "abc" and " 5" give 0, and values out of range stop at INT_MIN or INT_MAX.
TEST(IniInteger, ReadLikeThePrivateProfileFunctions) {
    const struct {
        std::optional<std::string> text;
        int expected;
    } cases[] = {
        {std::nullopt, 9},
        {"", 9},
        {"7", 7},
        {"-3", -3},
        {"12abc", 12},
        {"abc", 0},
        {" 5", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iniInteger(c.text, 9), c.expected) << c.text.value_or("<missing>");
}

// The list alternates descriptions and patterns; each pair becomes one filter, with semicolons
// turned into spaces. The last description ends in a space, which is kept, hence the two spaces
// before its bracket.
TEST(DialogFilter, BarListBecomesNameFiltersWithTheSameDescriptions) {
    const QStringList filters = nameFiltersFromBarList(QString::fromUtf8(
        "Binärdateien|*.bin|RMX Profildateien|*.rpf;*.rpb|RMX Firmwaredateien|*.vuf|"
        "Alle Veldmark Updates |*.bin;*.rpf;*.rpb;*.vuf"));
    EXPECT_EQ(filters,
              QStringList({QString::fromUtf8("Binärdateien (*.bin)"),
                           "RMX Profildateien (*.rpf *.rpb)", "RMX Firmwaredateien (*.vuf)",
                           "Alle Veldmark Updates  (*.bin *.rpf *.rpb *.vuf)"}));
}

// The rows fix the precedence too. EBUSY wins over a refused rate, and an error of 0 gives an
// empty text unless the driver set a rate far from the one asked for, as with 230400 for 250000.
TEST(OpenFailure, ReasonsATechnicianCanActOn) {
    const std::string dev = "/dev/ttyUSB0";
    const struct {
        PortProbe probe;
        std::string expected;
    } cases[] = {
        {{ENOENT, false, false, "", ENOENT}, dev + ": No such file or directory"},
        {{0, false, false, "root", ENOTTY}, dev + ": not a serial port"},
        {{0, true, false, "root", ENOTTY}, dev + ": not a serial port"},
        {{0, true, true, "dialout", EACCES},
         dev + ": Permission denied\nAdd your user to the group \"dialout\" "
               "(sudo adduser $USER dialout) and log in again."},
        {{0, true, false, "uucp", EACCES},
         dev + ": Permission denied\nAdd your user to the group \"uucp\" "
               "(sudo adduser $USER uucp) and log in again."},
        {{0, true, false, "dialout", EBUSY}, dev + ": in use by another program"},
        {{0, true, false, "dialout", EWOULDBLOCK}, dev + ": in use by another program"},
        {{0, true, false, "dialout", EIO}, dev + ": Input/output error"},
        {{0, true, false, "dialout", 0}, ""},
        // The driver refused the rate typed into the baud box, or set one far off it.
        {{0, true, false, "dialout", EINVAL, true, 250000, 0},
         dev + ": the port cannot run at 250000 baud"},
        {{0, true, false, "dialout", 0, true, 250000, 230400},
         dev + ": the port cannot run at 250000 baud (its driver set 230400)"},
        {{0, true, false, "dialout", EINVAL, true, 0, 0}, dev + ": the port cannot run at 0 baud"},
        // A port that cannot be used at all says so first.
        {{0, true, false, "dialout", EBUSY, true, 250000, 0}, dev + ": in use by another program"},
    };
    for (const auto& c : cases) EXPECT_EQ(describeOpenFailure(dev, c.probe), c.expected);
}

} // namespace
} // namespace tarvolin
