/*
 * Appends stamped lines to the day's file and clears out old ones. Lines go from append, which
 * picks the file by the clock, through openFor when no file is open for that day, then stampedText
 * and writeAll; failures end in fail. The descriptor and the two dates carry the state between
 * calls: at most one file is open, and after a failure nothing is tried until the date changes.
 * There is no locking, so callers must not append from several threads at once.
 */
#include "app/window/session_log.h"

#include "host/settings_place.h"

#include <QByteArray>
#include <QStringView>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace tarvolin {

namespace {

constexpr std::string_view namePrefix = "session-";
constexpr std::string_view nameSuffix = ".log";
constexpr std::size_t dateLength = 10; // YYYY-MM-DD

bool absolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// The folder must not be empty, since back() reads its last character; the callers check that
// first.
std::string joined(std::string folder, std::string_view rest) {
    if (folder.back() != '/') folder += '/';
    return folder.append(rest);
}

// The day in a session log's name; an invalid date for any other name.
QDate dayOfName(std::string_view name) {
    // The length is checked first: 8 + 10 + 4 = 22 characters, so prefix and suffix cannot overlap
    // and the date between them is complete.
    if (name.size() != namePrefix.size() + dateLength + nameSuffix.size() ||
        !name.starts_with(namePrefix) || !name.ends_with(nameSuffix))
        return {};
    const std::string_view date = name.substr(namePrefix.size(), dateLength);
    int fields[3] = {0, 0, 0};
    int field = 0;
    for (std::size_t i = 0; i < date.size(); ++i) {
        if (i == 4 || i == 7) {
            if (date[i] != '-') return {};
            ++field;
        } else if (date[i] >= '0' && date[i] <= '9') {
            fields[field] = fields[field] * 10 + (date[i] - '0');
        } else {
            return {};
        }
    }
    // Ranges are left to QDate: 2026-02-30 has the right form but gives an invalid date, which the
    // caller passes over.
    return QDate(fields[0], fields[1], fields[2]);
}

// What a line of the debug log may carry: its own line end, which ends the file's line too,
// or several lines, each of which gets the stamp so that the file reads one line at a time.
QByteArray stampedText(const QStringList& lines, const QDateTime& now) {
    const QByteArray stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8();
    QByteArray text;
    for (const QString& line : lines) {
        QStringView rest(line);
        // One line end comes off before the split, so "a\r\nb\n" gives two stamped lines, a and b,
        // and no empty third one.
        if (rest.endsWith(u'\n')) rest.chop(1);
        if (rest.endsWith(u'\r')) rest.chop(1);
        for (QStringView piece : rest.split(u'\n')) {
            if (piece.endsWith(u'\r')) piece.chop(1);
            text += stamp;
            text += piece.toUtf8();
            text += '\n';
        }
    }
    return text;
}

// write() may take only part of the bytes, so the loop goes on from where it stopped, and an
// interrupting signal is not a failure. On false, errno still holds the reason.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* next = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, next, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string sessionLogFolderFor(const SessionLogEnvironment& env) {
    if (absolute(env.stateHome)) return joined(env.stateHome, "tarvolin");
    if (absolute(env.home)) return joined(env.home, ".local/state/tarvolin");
    return {};
}

SessionLogEnvironment sessionLogEnvironmentOfThisProcess() {
    SessionLogEnvironment env;
    if (const char* value = std::getenv("XDG_STATE_HOME")) env.stateHome = value;
    if (const char* value = std::getenv("HOME")) env.home = value;
    if (env.home.empty()) {
        const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when it knows no limit, hence the fallback size. pw_dir points into
        // this buffer, so the path is copied to env.home while the buffer still exists.
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            env.home = found->pw_dir;
    }
    return env;
}

std::string sessionLogName(QDate day) {
    char name[64];
    std::snprintf(name, sizeof name, "session-%04d-%02d-%02d.log", day.year(), day.month(),
                  day.day());
    return name;
}

std::vector<std::string> sessionLogsToRemove(const std::vector<std::string>& names, QDate today) {
    std::vector<std::string> old;
    for (const std::string& name : names) {
        const QDate day = dayOfName(name);
        // With 30 days kept and today 31 December, 2 December is 29 days back and stays, while 1
        // December is 30 days back and goes. A day after today gives a negative count and stays.
        if (day.isValid() && day.daysTo(today) >= sessionLogDays) old.push_back(name);
    }
    return old;
}

SessionLog::SessionLog(std::string folder, Clock clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

SessionLog::~SessionLog() {
    if (fd_ >= 0) ::close(fd_);
}

SessionLog::Write SessionLog::append(const QStringList& lines) {
    if (lines.isEmpty()) return Write::written;
    const QDateTime now = clock_();
    // The file's day and the stamps come from one reading of the clock, so around midnight a line
    // cannot land in a file of another day than its stamp shows.
    const QDate today = now.date();
    const std::string path =
        folder_.empty() ? std::string() : joined(folder_, sessionLogName(today));
    // An earlier day counts as a change too: after the clock is set back, that day's file is
    // opened again and appended to.
    if (fd_ >= 0 && openDay_ != today) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        // A folder that cannot be written stays so for a while: trying again for each line
        // would only cost time in a fast download.
        if (failedDay_ == today) return Write::off;
        if (!openFor(path, today)) return fail(path, errno, today);
    }
    if (!writeAll(fd_, stampedText(lines, now))) {
        // close() may change errno, so the reason is kept first.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        return fail(path, error, today);
    }
    // Only a completed write ends the silence about failures; opening a file is not enough.
    reported_ = false;
    return Write::written;
}

bool SessionLog::openFor(const std::string& path, QDate day) {
    if (path.empty()) return false;
    // Whether the folders could be made shows in the open that follows, with its reason.
    makeParentFolders(path);
    // O_APPEND lets a program started again on the same day continue its file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    openDay_ = day;
    failedDay_ = QDate();
    removeOldFiles(day);
    return true;
}

// The text in failure_ is renewed each time, but only the first of a run of failures returns
// failed. If the folder stays unwritable for three days, the first day reports it and the next two
// give off, because reported_ outlives the change of date.
SessionLog::Write SessionLog::fail(const std::string& path, int error, QDate day) {
    failedDay_ = day;
    failure_ =
        path.empty()
            ? QStringLiteral("Session log: can't write: neither XDG_STATE_HOME nor HOME "
                             "names an absolute folder")
            : QStringLiteral("Session log: can't write %1: %2")
                  .arg(QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(error)));
    if (reported_) return Write::off;
    reported_ = true;
    return Write::failed;
}

void SessionLog::removeOldFiles(QDate today) const {
    // A file that cannot be removed is no reason to keep the day's lines from being written.
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    // The names were all read before the first removal, so deleting cannot disturb the listing.
    // They are relative to the open folder, which unlinkat takes by its descriptor.
    for (const std::string& name : sessionLogsToRemove(names, today))
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
    ::closedir(dir);
}

} // namespace tarvolin
