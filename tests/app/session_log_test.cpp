// The session log: where it is kept, which old files go, and what a file gets, also when the
// folder will not take it.
#include "host/atomic_file.h"
#include "app/window/session_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvolin {
namespace {

TEST(SessionLogRules, FolderFromTheEnvironment) {
    // Each case gives the state folder first and the home folder second. An absolute state folder
    // wins, otherwise an absolute home is used, and otherwise the result is empty, which means no
    // log is kept. Relative paths are rejected because they would depend on the directory the
    // program was started in.
    const struct {
        const char* what;
        SessionLogEnvironment env;
        std::string expected;
    } cases[] = {
        {"XDG_STATE_HOME", {"/x/state", "/home/u"}, "/x/state/tarvolin"},
        {"XDG_STATE_HOME with a trailing slash", {"/x/state/", "/home/u"}, "/x/state/tarvolin"},
        {"XDG_STATE_HOME unset or empty: ~/.local/state",
         {"", "/home/u"},
         "/home/u/.local/state/tarvolin"},
        {"a relative XDG_STATE_HOME is ignored",
         {"state", "/home/u/"},
         "/home/u/.local/state/tarvolin"},
        {"no absolute home either: no session log", {"state", "home/u"}, ""},
        {"nothing set: no session log", {"", ""}, ""},
    };
    // Every row is checked even after one fails, and the row's text tells which rule broke.
    for (const auto& c : cases) EXPECT_EQ(sessionLogFolderFor(c.env), c.expected) << c.what;
}

TEST(SessionLogRules, FilesOlderThanTheKeptDaysGoAndNoOtherFile) {
    // The two dates put the limit on different sides of February: 29 days before the first is 31
    // January, but 29 days before the second is 1 February. Counting in months instead of days
    // would fail one of them.
    const QDate march1st(2026, 3, 1);     // after a February of 28 days
    const QDate leapMarch1st(2028, 3, 1); // after one of 29
    const struct {
        QDate today;
        const char* name;
        bool removed;
    } cases[] = {
        {march1st, "session-2026-03-01.log", false},     // today
        {march1st, "session-2026-01-31.log", false},     // 29 days before: the oldest kept
        {march1st, "session-2026-01-30.log", true},      // 30 days before
        {march1st, "session-2025-12-31.log", true},      // the year before
        {march1st, "session-2026-03-02.log", false},     // tomorrow: the clock was set back
        {leapMarch1st, "session-2028-02-01.log", false}, // 29 days before
        {leapMarch1st, "session-2028-01-31.log", true},  // 30 days before
        // Not the program's session logs, whatever their age.
        {march1st, "session-2020-02-30.log", false}, // no such day
        {march1st, "session-2020-1-01.log", false},
        {march1st, "session-20x0-01-01.log", false},
        {march1st, "session-2020-01-01.log.gz", false},
        {march1st, "session-2020-01-01.txt", false},
        {march1st, "notes-2020-01-01.log", false},
        {march1st, "..", false},
    };
    for (const auto& c : cases) {
        // Age is judged by the date in the name alone; none of these files exists. Passing one
        // name at a time ties the result to a single row.
        const std::vector<std::string> removed = sessionLogsToRemove({c.name}, c.today);
        EXPECT_EQ(!removed.empty(), c.removed)
            << c.name << " on " << c.today.toString().toStdString();
    }
}

class SessionLogFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Not there yet: the first line makes it.
    std::string folder() const {
        // Two levels below the temporary directory, so the log must create the parent as well.
        return dir.filePath(QStringLiteral("state/tarvolin")).toStdString();
    }
    std::string path(const char* name) const { return folder() + "/" + name; }
    std::string fileText(const char* name) const {
        // A missing file gives a marker text, which keeps it apart from a file that exists but is
        // empty.
        return readWholeFile(path(name)).value_or("<no file>");
    }
    SessionLog::Clock clock() {
        // The lambda reads `now` at each call, so a test moves time simply by assigning to it. It
        // holds a pointer to the fixture, which therefore has to outlive any log that uses it.
        return [this] { return now; };
    }

    QTemporaryDir dir;
    QDateTime now{QDate(2026, 12, 14), QTime(19, 40, 1, 123)};
};

TEST_F(SessionLogFile, EachLineStampedAndAppendedAcrossRuns) {
    {
        // The inner scope ends this log before the second one opens the same file, as a restart of
        // the program would.
        SessionLog log(folder(), clock());
        EXPECT_EQ(log.append({QStringLiteral("Open COM1")}), SessionLog::Write::written);
        // 1.123 s plus 877 ms is exactly 2.000 s, so this also checks that the milliseconds are
        // always written with three digits.
        now = now.addMSecs(877);
        // A run of download lines, one with its own line end, one holding two lines.
        EXPECT_EQ(log.append({QStringLiteral("first"), QStringLiteral("second\r\n"),
                              QStringLiteral("third\nfourth 20 \u00b0C")}),
                  SessionLog::Write::written);
    }
    struct stat st {};
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    // The mask 077 covers the group's and others' permissions; any of those bits would let other
    // users reach the log.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the folder is the user's own";

    SessionLog nextRun(folder(), clock());
    EXPECT_EQ(nextRun.append({QStringLiteral("after a restart")}), SessionLog::Write::written);
    // Each line gets its own stamp, including both halves of the entry with a line break inside.
    // The CR LF of "second" adds no empty line, and the degree sign is stored as the two UTF-8
    // bytes C2 B0. The restarted log adds to the file instead of replacing it.
    EXPECT_EQ(fileText("session-2026-12-14.log"), "2026-12-14 19:40:01.123 Open COM1\n"
                                                  "2026-12-14 19:40:02.000 first\n"
                                                  "2026-12-14 19:40:02.000 second\n"
                                                  "2026-12-14 19:40:02.000 third\n"
                                                  "2026-12-14 19:40:02.000 fourth 20 \xc2\xb0"
                                                  "C\n"
                                                  "2026-12-14 19:40:02.000 after a restart\n");
}

TEST_F(SessionLogFile, ANewDayOpensItsOwnFileAndTheOldestGo) {
    // The old files must exist before the log first writes, so the folder is made here and not by
    // the log.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder())));
    for (const char* name : {"session-2026-11-14.log", "session-2026-11-15.log", "notes.txt"})
        ASSERT_TRUE(replaceFileAtomically(path(name), "kept?\n"));

    SessionLog log(folder(), clock());
    ASSERT_EQ(log.append({QStringLiteral("before midnight")}), SessionLog::Write::written);
    // Thirty days before today are one too many; twenty-nine are kept.
    EXPECT_EQ(fileText("session-2026-11-14.log"), "<no file>");
    // Proof that the limit is exact: 15 November is 29 days before 14 December.
    EXPECT_EQ(fileText("session-2026-11-15.log"), "kept?\n");

    // The same log object goes on: it notices the new date at the next append, switches files and
    // cleans up again. 15 November is now 30 days back and goes.
    now = QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0, 5));
    ASSERT_EQ(log.append({QStringLiteral("after midnight")}), SessionLog::Write::written);
    EXPECT_EQ(fileText("session-2026-12-14.log"), "2026-12-14 19:40:01.123 before midnight\n");
    EXPECT_EQ(fileText("session-2026-12-15.log"), "2026-12-15 00:00:00.005 after midnight\n");
    EXPECT_EQ(fileText("session-2026-11-15.log"), "<no file>");
    EXPECT_EQ(fileText("notes.txt"), "kept?\n");
}

TEST_F(SessionLogFile, AFolderThatWillNotTakeItIsReportedOnceAndTriedAgainTheNextDay) {
    const QString stateFolder = dir.filePath(QStringLiteral("state"));
    const std::string todays = path("session-2026-12-14.log");
    const struct {
        const char* what;
        int error;
        // The callbacks return void because the ASSERT macros inside them need that.
        std::function<void()> block;
        std::function<void()> unblock;
    } cases[] = {
        {"a file where the folder should be", ENOTDIR,
         [&] { ASSERT_TRUE(replaceFileAtomically(stateFolder.toStdString(), "")); },
         [&] { ASSERT_TRUE(QFile::remove(stateFolder)); }},
        {"a full disk", ENOSPC,
         [&] {
             ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder())));
             // A write to /dev/full fails with ENOSPC although opening it works, so this case
             // reaches the failure at a later step than the other two. Removing the link leaves
             // the device itself alone.
             ASSERT_EQ(::symlink("/dev/full", todays.c_str()), 0);
         },
         [&] { ASSERT_EQ(::unlink(todays.c_str()), 0); }},
        {"a read-only folder", EACCES,
         [&] {
             ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder())));
             // Mode 0500 lets the owner list and enter the folder but not create files in it.
             ASSERT_EQ(::chmod(folder().c_str(), 0500), 0);
         },
         [&] { ASSERT_EQ(::chmod(folder().c_str(), 0700), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error == EACCES && ::geteuid() == 0) continue; // root writes into any folder
        // The previous case left the clock on the 15th; without this reset the log would write to
        // another file than the blocked one.
        now = QDateTime(QDate(2026, 12, 14), QTime(19, 40, 1, 123));
        // Depending on the case before, the path is a folder or a plain file, so both ways of
        // removing it are tried and their results ignored.
        QDir(stateFolder).removeRecursively();
        QFile::remove(stateFolder);
        c.block();

        SessionLog log(folder(), clock());
        EXPECT_EQ(log.append({QStringLiteral("lost")}), SessionLog::Write::failed);
        // The message names the day's file even when the folder is what stands in the way, and
        // ends with the system's text for the error.
        EXPECT_EQ(log.failure().toStdString(),
                  "Session log: can't write " + todays + ": " + std::strerror(c.error));
        // `failed` is returned once and `off` afterwards, so a caller can report the first and
        // ignore the rest without keeping a flag of its own.
        EXPECT_EQ(log.append({QStringLiteral("lost too")}), SessionLog::Write::off);
        // Not tried again before the day changes, though it would work now.
        c.unblock();
        EXPECT_EQ(log.append({QStringLiteral("lost as well")}), SessionLog::Write::off);

        now = QDateTime(QDate(2026, 12, 15), QTime(7, 0, 0, 0));
        EXPECT_EQ(log.append({QStringLiteral("back")}), SessionLog::Write::written);
        // Only the new line is in the file: lines refused on the day before are dropped, not saved
        // up for later.
        EXPECT_EQ(fileText("session-2026-12-15.log"), "2026-12-15 07:00:00.000 back\n");
    }

    // An empty folder, the result when the environment names no usable place, behaves like one
    // that cannot be written: one failure, then off.
    SessionLog nowhere(std::string(), clock());
    EXPECT_EQ(nowhere.append({QStringLiteral("lost")}), SessionLog::Write::failed);
    EXPECT_EQ(nowhere.append({QStringLiteral("lost")}), SessionLog::Write::off);
}

} // namespace
} // namespace tarvolin
