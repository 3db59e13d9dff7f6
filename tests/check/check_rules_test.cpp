// The rules check steps judge by: durations as written by hand, the number a shown value is,
// an expect's verdict on a row and a compared row's tolerance.
#include "check/check_rules.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// An empty optional marks text parseDuration must refuse. A decimal point needs digits on both
// sides and at most one space may precede the unit, so 1.5s passes while .5s and 1.s fail. 24h is
// exactly kMaxDurationMs and still accepted, 25h is over it, and the row of nines must be refused,
// not wrapped round to some smaller number.
TEST(CheckRules, DurationsAsATechnicianWritesThem) {
    struct Case {
        const char* text;
        std::optional<uint32_t> ms;
    } cases[] = {
        {"500ms", 500},  {"2s", 2000},        {"1.5s", 1500},   {"2 s", 2000},
        {"2min", 120000}, {"1h", 3600000},    {"0s", 0},        {"24h", kMaxDurationMs},
        {"25h", {}},      {"500", {}},        {"5 sec", {}},    {"s", {}},
        {".5s", {}},      {"1.s", {}},        {"1.2.3s", {}},   {"-1s", {}},
        {"2  s", {}},     {"1e3ms", {}},      {"", {}},         {"99999999999999999999h", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseDuration(c.text), c.ms) << c.text;

    // What a step is named after reads back as the same duration.
    for (uint32_t ms : {0u, 250u, 1000u, 1500u, 2100u, 60000u, 90000u, 3600000u}) {
        // Only the value has to survive, not the wording: durationText may pick its unit, provided
        // parseDuration gets the same milliseconds back from it.
        const QString text = durationText(ms);
        EXPECT_EQ(parseDuration(text.toStdString()), ms) << text.toStdString();
    }
}

TEST(CheckRules, TheNumberAShownValueStandsFor) {
    struct Case {
        const char* shown;
        std::optional<double> number;
    } cases[] = {
        {"12.50", 12.5}, {" 7", 7},          {"-3", -3},   {"0x00FF", 255}, {"0X1a", 26},
        {"3.18", 3.18},  {"30.07.2016", {}}, {"12:04:06", {}}, {"inf", {}},  {"1e5", {}},
        {"0x", {}},      {"", {}},           {"5 V", {}},  {"0xZZ", {}},
    };
    // Decimal and 0x forms yield a number, and a leading blank is allowed: " 7" gives 7 and 0x00FF
    // gives 255. Dates, clock times, exponents and values with a unit yield none, although
    // 12:04:06 and 5 V begin with digits.
    for (const Case& c : cases) EXPECT_EQ(shownNumber(c.shown), c.number) << c.shown;
}

TEST(CheckRules, AnExpectJudgesTheShownValue) {
    const auto step = [](ExpectTest test, const char* text, double low = 0, double high = 0,
                         bool changed = true) {
        // low and high count for Range and changed for Changed; the other tests leave them at
        // their defaults.
        return ExpectStep{{0}, test, QString::fromUtf8(text), low, high, changed};
    };
    struct Case {
        ExpectStep step;
        const char* shown;
        std::optional<QString> before;
        bool passed;
        const char* expected;
        const char* actual;
    } cases[] = {
        {step(ExpectTest::Equals, "5"), "5", {}, true, "5", "5"},
        // The same number in another form is the same value.
        {step(ExpectTest::Equals, "5"), "5.00", {}, true, "5", "5.00"},
        {step(ExpectTest::Equals, "0x000A"), " 10", {}, true, "0x000A", "10"},
        {step(ExpectTest::Equals, "3.18"), "3.17", {}, false, "3.18", "3.17"},
        {step(ExpectTest::Equals, "30.07.2016"), "30.07.2016", {}, true, "30.07.2016", "30.07.2016"},
        {step(ExpectTest::Range, "", 10, 20), "20.00", {}, true, "10 to 20", "20.00"},
        {step(ExpectTest::Range, "", 10, 20), "20.01", {}, false, "10 to 20", "20.01"},
        {step(ExpectTest::Range, "", -0.5, 0.5), "12:00:02", {}, false, "-0.5 to 0.5",
         "12:00:02 (no number)"},
        {step(ExpectTest::Matches, "^V1\\."), "V1.4", {}, true, "matching ^V1\\.", "V1.4"},
        {step(ExpectTest::Matches, "^V1\\."), "V2.0", {}, false, "matching ^V1\\.", "V2.0"},
        {step(ExpectTest::Changed, ""), "12:00:04", QString("12:00:02"), true, "other than 12:00:02",
         "12:00:04"},
        {step(ExpectTest::Changed, ""), "12:00:02", QString("12:00:02"), false,
         "other than 12:00:02", "12:00:02"},
        {step(ExpectTest::Changed, "", 0, 0, false), "7", QString("7"), true, "7 unchanged", "7"},
        {step(ExpectTest::Changed, ""), "7", std::nullopt, false,
         "a value read before to compare with", "7"},
    };
    // The verdict's texts are checked along with its outcome. 0x000A against " 10" compares 10
    // with 10 and gives the actual value back trimmed. 20.00 passes a range of 10 to 20, so the
    // upper end belongs to it, and 20.01 does not.
    for (const Case& c : cases) {
        const ExpectVerdict v = judgeExpect(c.step, c.shown, c.before);
        EXPECT_EQ(v.passed, c.passed) << c.shown << " " << c.expected;
        EXPECT_EQ(v.expected, QString::fromUtf8(c.expected)) << c.shown;
        EXPECT_EQ(v.actual, QString::fromUtf8(c.actual)) << c.shown;
    }
}

TEST(CheckRules, ADifferenceWithinItsTolerance) {
    struct Case {
        const char* now;
        const char* file;
        double tolerance;
        bool within;
    } cases[] = {
        {"21.40", "21.00", 0.5, true},  {"21.60", "21.00", 0.5, false}, {"-3", "-1", 2, true},
        {"0x0010", "15", 1, true},      {"12:00:04", "12:00:02", 10, false},
        {"7", "", 100, false},
    };
    // The difference is taken between numbers and may equal the tolerance: -3 and -1 are 2 apart
    // and pass with 2, and 0x0010 is 16, which lies 1 from 15. A side without a number, such as a
    // time or an empty text, fails even with a large tolerance.
    for (const Case& c : cases)
        EXPECT_EQ(withinTolerance(c.now, c.file, c.tolerance), c.within) << c.now << " " << c.file;
}

} // namespace
} // namespace tarvolin
