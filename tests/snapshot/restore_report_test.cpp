/*
 * Checks the decisions and texts around carrying out a restore. Before anything is sent,
 * restoreBlockedBy says whether the restore may write, and several functions word the refusals and
 * warnings. For each write, readBackMatches compares what the device returns with what was sent,
 * and the row's result supplies its log line. RestoreTally adds up the outcomes and words the
 * closing summary, including for a restore that Close ended early. The expected texts are compared
 * whole, so a change in wording has to be made here too.
 */
#include "snapshot/restore_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tarvolin {
namespace {

// The bytes have to come in pairs, since the quantity is half their number, and they must fit the
// data buffer, because the copy does not check its size.
RegisterWrite write(uint16_t start, std::vector<uint8_t> bytes) {
    RegisterWrite w;
    w.startRegister = start;
    w.quantity = static_cast<uint16_t>(bytes.size() / 2);
    std::copy(bytes.begin(), bytes.end(), w.data.begin());
    return w;
}

// The length has to agree as well as the content. An answer that is too short must not pass on the
// part that arrived, and one that starts with the right bytes must not pass with more behind them:
// 01 2C 00 fails against 01 2C.
TEST(RestoreReport, ReadBackMatchesOnlyTheWrittenBytesAndNoMore) {
    const RegisterWrite one = write(59, {0x01, 0x2C});
    const RegisterWrite two = write(200, {0x56, 0x78, 0x12, 0x34});
    struct Case {
        const char* what;
        // A reference, so one and two have to outlive the table.
        const RegisterWrite& write;
        std::vector<uint8_t> readBack;
        bool matches;
    };
    const Case cases[] = {
        {"one register, equal", one, {0x01, 0x2C}, true},
        {"two registers, equal", two, {0x56, 0x78, 0x12, 0x34}, true},
        {"one register, low byte differs", one, {0x01, 0x2D}, false},
        {"two registers, first byte differs", two, {0x57, 0x78, 0x12, 0x34}, false},
        {"two registers, high register differs", two, {0x56, 0x78, 0x00, 0x34}, false},
        {"short: one register of two", two, {0x56, 0x78}, false},
        {"short: nothing", one, {}, false},
        {"long: the right bytes and one more", one, {0x01, 0x2C, 0x00}, false},
        {"long: a second register", one, {0x01, 0x2C, 0x01, 0x2C}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readBackMatches(c.write, c.readBack), c.matches) << c.what;
}

// The new value in the verified line is the file's text, 300; the old value 5 appears in none of
// the lines. A failed write shows the message it was given, while a missing read back shows the
// numeric code, here -2 for rcCrcError. Both readsBack and readsBackUnknown end in ReadsBackOther
// and differ only in whether the line can name the value found.
TEST(RestoreReport, EachOutcomeHasItsLine) {
    RestoreWrite w;
    w.address = 59;
    w.name = QStringLiteral("Archive Delta Max");
    w.nowText = QStringLiteral("5");
    w.fileText = QStringLiteral("300");
    struct Case {
        RestoreRowResult result;
        RestoreOutcome outcome;
        const char* line;
    };
    const Case cases[] = {
        {RestoreRowResult::verified(), RestoreOutcome::Verified,
         "Restore 59 Archive Delta Max: written and verified, 300"},
        {RestoreRowResult::writeFailed(QStringLiteral("Write error (Result:-6)")),
         RestoreOutcome::WriteFailed,
         "Restore 59 Archive Delta Max: failed, Write error (Result:-6)"},
        {RestoreRowResult::notReadBack(rcCrcError), RestoreOutcome::NotReadBack,
         "Restore 59 Archive Delta Max: written, not read back (Result:-2)"},
        {RestoreRowResult::readsBack(QStringLiteral("250")), RestoreOutcome::ReadsBackOther,
         "Restore 59 Archive Delta Max: written, but reads back 250"},
        {RestoreRowResult::readsBackUnknown(), RestoreOutcome::ReadsBackOther,
         "Restore 59 Archive Delta Max: written, but reads back another value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.outcome, c.outcome) << c.line;
        EXPECT_EQ(restoreRowLine(w, c.result), QString::fromUtf8(c.line));
    }
}

// The summary has one number for success and one for failure, so WriteFailed, NotReadBack and
// ReadsBackOther all land in "failed". One of each plus a verified write gives 1 verified and 3
// failed.
TEST(RestoreReport, TheTallyCountsEveryFailureAsFailedAndTellsTheWritesACloseKeptBack) {
    // Each step is a write the device answered; nullopt: Close came while its read back was
    // out, so it was made but has no outcome.
    using Step = std::optional<RestoreOutcome>;
    struct Case {
        const char* what;
        // The number of writes planned. Refused and unticked rows are not part of it, as the first
        // case shows with 4 writes made, 2 refused, 1 unticked and no Close line.
        std::size_t total;
        std::vector<Step> steps;
        const char* summary;
        const char* close; // nullptr: every write was made
        const char* state;
    };
    const Case cases[] = {
        {"every outcome once, all made",
         4,
         {RestoreOutcome::Verified, RestoreOutcome::WriteFailed, RestoreOutcome::NotReadBack,
          RestoreOutcome::ReadsBackOther},
         "Restore from station.csv: 1 written and verified, 3 failed, 2 refused, 1 left unticked",
         nullptr,
         "Restore: 1 verified, 3 failed"},
        {"ended by Close during a read back, two writes never sent",
         5,
         {RestoreOutcome::Verified, RestoreOutcome::Verified, std::nullopt},
         "Restore from station.csv: 2 written and verified, 0 failed, 2 refused, 1 left unticked",
         "Restore ended by Close: 2 of 5 writes not made",
         "Restore: 2 verified, 0 failed"},
        {"ended by Close before the first answer",
         3,
         {},
         "Restore from station.csv: 0 written and verified, 0 failed, 2 refused, 1 left unticked",
         "Restore ended by Close: 3 of 3 writes not made",
         "Restore: 0 verified, 0 failed"},
    };
    for (const Case& c : cases) {
        // Refused and unticked are the same in every case, so their part of the summary stays
        // fixed and the differences come from the steps.
        RestoreTally tally{.total = c.total, .refused = 2, .unticked = 1};
        for (const Step& s : c.steps) {
            // An attempt is counted even if its outcome never becomes known. In the second case
            // three attempts out of 5 leave 2 writes not made, yet only two outcomes are added, so
            // the third write shows up in neither the verified nor the failed count.
            tally.attempt();
            if (s) tally.add(*s);
        }
        EXPECT_EQ(tally.done, c.steps.size()) << c.what;
        EXPECT_EQ(tally.summary(QStringLiteral("station.csv")), QString::fromUtf8(c.summary))
            << c.what;
        // No value at all, rather than an empty text, tells that every planned write was made.
        EXPECT_EQ(tally.endedByClose(),
                  c.close ? std::optional<QString>(QString::fromUtf8(c.close)) : std::nullopt)
            << c.what;
        EXPECT_EQ(tally.stateText(), QString::fromUtf8(c.state)) << c.what;
    }
}

// Several reasons can hold together and just one is named: a running Read all goes before a
// download, and a download before a closed connection. Each case sets one more flag than the last,
// so every step of that order is tried.
TEST(RestoreReport, ARestoreHeldBackNamesTheFirstReasonThatHolds) {
    struct Case {
        bool readAll, download, closed;
        const char* line; // nullptr: the restore may write
    };
    const Case cases[] = {
        {false, false, false, nullptr},
        {false, false, true, "Restore from station.csv: nothing written, the connection is closed"},
        {false, true, true, "Restore from station.csv: nothing written, a download has the line"},
        {true, true, true, "Restore from station.csv: nothing written, a Read all runs"},
    };
    for (const Case& c : cases) {
        const std::optional<RestoreBlocked> why = restoreBlockedBy(c.readAll, c.download, c.closed);
        // Checked with ASSERT so that a wrong answer stops the test before the line is compared;
        // for the case without a reason, c.line is nullptr and must not reach fromUtf8.
        ASSERT_EQ(why.has_value(), c.line != nullptr) << c.readAll << c.download << c.closed;
        if (why) {
            EXPECT_EQ(restoreNothingWrittenLine(QStringLiteral("station.csv"), *why),
                      QString::fromUtf8(c.line));
        }
    }
}

TEST(RestoreReport, TheTextsBeforeAnythingIsWritten) {
    RestoreSkip skip;
    // The row index and the address differ so that a mix-up would show: the refusal line has to
    // name 70, not 40.
    skip.row = 40;
    skip.address = 70;
    skip.name = QStringLiteral("Update Control");
    skip.reason = QStringLiteral("the file's value is not a number");
    const QString file = QStringLiteral("station.csv");
    const std::pair<QString, const char*> cases[] = {
        {nothingToRestoreText(file, 12, 3),
         "Nothing to restore from station.csv: 12 writable rows hold its values, 3 refused."},
        {restoreRefusedLine(skip),
         "Restore 70 Update Control: refused, the file's value is not a number"},
        {restoreStationWarningLine(file, QStringLiteral("This snapshot was taken from station 1")),
         "Restore from station.csv: This snapshot was taken from station 1"},
        {restoreDeclinedLine(file), "Restore from station.csv: declined, nothing written"},
        {restoreNeedsConnectionText(), "Restore needs an open connection"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.first, QString::fromUtf8(c.second));
}

} // namespace
} // namespace tarvolin
