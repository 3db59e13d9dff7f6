// The session log: every line of the debug log, also kept in a file per day under the user's
// state folder, $XDG_STATE_HOME/tarvolin/ (by default ~/.local/state/tarvolin/), as
// "session-YYYY-MM-DD.log", each line after its local time stamp. The memo keeps only its
// newest lines and ends with the program; the file is what is left after a crash or a long
// night at the station. The files of the last sessionLogDays days are kept.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace tarvolin {

// Today and the days before it, sessionLogDays in all, keep their files.
constexpr int sessionLogDays = 30;

// What the folder choice depends on: the values of XDG_STATE_HOME and HOME, empty when unset.
struct SessionLogEnvironment {
    std::string stateHome;
    std::string home;
};

// "$XDG_STATE_HOME/tarvolin", or "$HOME/.local/state/tarvolin" when XDG_STATE_HOME is unset,
// empty or relative; empty when HOME is not absolute either (no session log then).
std::string sessionLogFolderFor(const SessionLogEnvironment& env);

// The environment of this process; HOME unset: the password entry's home folder.
SessionLogEnvironment sessionLogEnvironmentOfThisProcess();

// "session-2026-12-14.log".
std::string sessionLogName(QDate day);

// The names among names that are session logs of a day older than the last sessionLogDays
// days up to today. Names of any other form, and days after today (a clock set back), are
// never chosen: the folder may hold files that are not the program's.
std::vector<std::string> sessionLogsToRemove(const std::vector<std::string>& names, QDate today);

class SessionLog {
public:
    // The local date and time of a line; replaceable so that the change of day can be tried.
    using Clock = std::function<QDateTime()>;

    // Nothing is made or opened before the first line.
    explicit SessionLog(std::string folder, Clock clock = &QDateTime::currentDateTime);
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    enum class Write {
        written,
        // Could not be written; failure() says why. Said once: until a file is written again,
        // further failures come as off.
        failed,
        // Not written: it failed before today, or failed and was reported. Tried again on the
        // next day.
        off,
    };

    // Appends the lines to today's file in one write, each with the time stamp of this call;
    // a line holding line ends becomes several lines, each stamped. The first line of a day
    // opens the day's file (making the folder, mode 0700) and removes the files of days past
    // the kept ones.
    Write append(const QStringList& lines);

    // "Session log: can't write /path: reason", of the most recent failure.
    const QString& failure() const { return failure_; }

    const std::string& folder() const { return folder_; }

private:
    // Opens the day's file at path; false with errno set when it cannot be.
    bool openFor(const std::string& path, QDate day);
    Write fail(const std::string& path, int error, QDate day);
    void removeOldFiles(QDate today) const;

    std::string folder_;
    Clock clock_;
    int fd_ = -1;
    QDate openDay_;   // the day of the file fd_ is open on
    QDate failedDay_; // no new try before the day changes
    bool reported_ = false;
    QString failure_;
};

} // namespace tarvolin
