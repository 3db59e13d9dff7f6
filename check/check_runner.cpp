#include "check/check_runner.h"

#include "check/check_rules.h"
#include "comm/link.h"
#include "services/file_record.h"
#include "services/remote_command.h"
#include "snapshot/snapshot_compare.h"
#include "snapshot/snapshot_csv.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <map>
#include <utility>

namespace tarvolin {

namespace {

// A failure message names this many rows; the step's output lists them all.
constexpr std::size_t kRowsNamed = 10;
// A reply quoted in a failure is cut after this many characters.
constexpr qsizetype kQuotedReplyChars = 400;

ResultCode resultOfRow(const SnapshotRow& row) {
    return resultFromNumber(row.readResult).value_or(rcWrongResponse);
}

// A name's trailing blank keeps its record number apart in the grid; in a sentence it would
// stand before a colon.
QString rowLabel(const StationMap& map, std::size_t row) {
    return QStringLiteral("%1 %2").arg(map.rows[row].address).arg(map.names[row].trimmed());
}

QString rowLabel(const SnapshotRow& row) {
    return QStringLiteral("%1 %2").arg(row.address).arg(row.name.trimmed());
}

// "a, b, c and 4 more".
QString namedList(const QStringList& items) {
    QStringList named = items.mid(0, qsizetype(kRowsNamed));
    QString text = named.join(QLatin1String("; "));
    if (items.size() > named.size())
        text += QStringLiteral(" and %1 more").arg(items.size() - named.size());
    return text;
}

// "1 row", "3 rows".
QString counted(std::size_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// What did not come: "0 Seriennummer Empfangsstation not read", "2 of 5 rows not read (…)".
QString notRead(const QStringList& unread, std::size_t asked) {
    if (asked == 1 && unread.size() == 1) return QStringLiteral("%1 not read").arg(unread[0]);
    return QStringLiteral("%1 of %2 not read (%3)")
        .arg(unread.size())
        .arg(counted(asked, "row", "rows"), namedList(unread));
}

QString quotedReply(const QStringList& lines) {
    if (lines.isEmpty()) return QStringLiteral("no reply");
    QString text = lines.join(QLatin1String(" | "));
    if (text.size() > kQuotedReplyChars) text = text.left(kQuotedReplyChars) + QStringLiteral("…");
    return text;
}

// A console record holds whole lines joined by CR LF.
QStringList replyLines(const QString& record) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    return record.split(lineBreak, Qt::SkipEmptyParts);
}

bool replyMatches(const QString& pattern, const QStringList& lines) {
    const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
    return re.match(lines.join(QLatin1Char('\n'))).hasMatch();
}

class Run {
public:
    Run(StationSession& session, const CheckFile& check, const CheckHooks& hooks)
        : session_(session), check_(check), hooks_(hooks) {}

    CheckResult run();

private:
    void runStep(const CheckStep& step, StepResult& result);
    void read(const CheckStep& step, const ReadStep& read, StepResult& result);
    void write(const CheckStep& step, const WriteStep& write, StepResult& result);
    void wait(const WaitStep& wait, StepResult& result);
    void expect(const CheckStep& step, const ExpectStep& expect, StepResult& result);
    void console(const ConsoleStep& console, StepResult& result);
    void remote(const RemoteStep& remote, StepResult& result);
    void compare(const CheckStep& step, const CompareStep& compare, StepResult& result);
    void download(const DownloadStep& download, StepResult& result);
    void setTime(StepResult& result);

    // Reads the rows, keeping each value read as the row's newest. The rows that failed are
    // left out of the answer's values; false when the link was cancelled.
    bool readInto(GroupKind grid, const RowList& rows, std::vector<SnapshotRow>& out);
    StationSession::Progress progress() const {
        if (!hooks_.progress) return {};
        return [this](std::size_t done, std::size_t total) { hooks_.progress(done, total); };
    }
    void cancelledDuring(StepResult& result) {
        cancelled_ = true;
        result.status = StepStatus::Skipped;
        result.message = QStringLiteral("cancelled");
    }
    void failedTransaction(StepResult& result, ResultCode rc, const QString& what) {
        if (rc == rcCancelled) return cancelledDuring(result);
        result.status = statusOfResult(rc);
        result.result = rc;
        result.message = QStringLiteral("%1: %2").arg(what, resultText(rc));
    }

    StationSession& session_;
    const CheckFile& check_;
    const CheckHooks& hooks_;
    bool cancelled_ = false;
    // The text each row showed when it was last read, by map and row.
    std::map<std::pair<GroupKind, std::size_t>, QString> newest_;
};

CheckResult Run::run() {
    CheckResult out;
    out.name = check_.name;
    out.started = QDateTime::currentDateTimeUtc();
    const std::size_t total = check_.steps.size();
    std::optional<std::size_t> stoppedAt; // the step a stop-on-failure check stopped after
    for (std::size_t i = 0; i < total; ++i) {
        const CheckStep& step = check_.steps[i];
        StepResult result;
        result.kind = step.kind();
        result.name = step.name;
        result.line = step.line;
        result.grid = step.grid;
        // A cancel between two steps shows only in the next wait: look before sending anything.
        if (!cancelled_ && !session_.pause(0)) cancelled_ = true;
        if (cancelled_) {
            result.message = QStringLiteral("not run: the check was cancelled");
        } else if (stoppedAt) {
            result.message = QStringLiteral("not run: step %1 did not pass and the check stops "
                                            "at a failure")
                                 .arg(*stoppedAt + 1);
        } else {
            if (hooks_.stepStarted) hooks_.stepStarted(i, total, step);
            result.started = QDateTime::currentDateTimeUtc();
            const auto began = std::chrono::steady_clock::now();
            runStep(step, result);
            result.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - began)
                                    .count();
            if (check_.stopOnFailure &&
                (result.status == StepStatus::Failed || result.status == StepStatus::Error))
                stoppedAt = i;
        }
        out.steps.push_back(std::move(result));
        if (hooks_.stepFinished) hooks_.stepFinished(i, total, out.steps.back());
    }
    out.cancelled = cancelled_;
    out.finished = QDateTime::currentDateTimeUtc();
    return out;
}

void Run::runStep(const CheckStep& step, StepResult& result) {
    std::visit(
        [&](const auto& action) {
            using A = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<A, ReadStep>) read(step, action, result);
            else if constexpr (std::is_same_v<A, WriteStep>) write(step, action, result);
            else if constexpr (std::is_same_v<A, WaitStep>) wait(action, result);
            else if constexpr (std::is_same_v<A, ExpectStep>) expect(step, action, result);
            else if constexpr (std::is_same_v<A, ConsoleStep>) console(action, result);
            else if constexpr (std::is_same_v<A, RemoteStep>) remote(action, result);
            else if constexpr (std::is_same_v<A, CompareStep>) compare(step, action, result);
            else if constexpr (std::is_same_v<A, DownloadStep>) download(action, result);
            else setTime(result);
        },
        step.action);
}

bool Run::readInto(GroupKind grid, const RowList& rows, std::vector<SnapshotRow>& out) {
    out = session_.readRows(grid, rows, progress());
    for (std::size_t i = 0; i < out.size() && i < rows.size(); ++i) {
        if (out[i].readResult == kNotRead) return false; // only a cancel leaves a row unread
        if (out[i].read()) newest_[{grid, rows[i]}] = out[i].text;
        else newest_.erase({grid, rows[i]});
    }
    return true;
}

void Run::read(const CheckStep& step, const ReadStep& read, StepResult& result) {
    std::vector<SnapshotRow> rows;
    if (!readInto(step.grid, read.rows, rows)) return cancelledDuring(result);
    QStringList failed;
    std::optional<ResultCode> firstFailure;
    for (const SnapshotRow& row : rows) {
        if (row.read()) {
            result.output << QStringLiteral("%1: %2").arg(rowLabel(row), row.text.trimmed());
            continue;
        }
        result.output << QStringLiteral("%1: %2").arg(rowLabel(row), resultText(resultOfRow(row)));
        failed << rowLabel(row);
        if (!firstFailure) firstFailure = resultOfRow(row);
    }
    if (!firstFailure) {
        result.status = StepStatus::Passed;
        result.message = rows.size() == 1 ? QStringLiteral("%1 is %2").arg(rowLabel(rows[0]),
                                                                          rows[0].text.trimmed())
                                          : QStringLiteral("%1 read").arg(counted(rows.size(), "row", "rows"));
        return;
    }
    failedTransaction(result, *firstFailure, notRead(failed, rows.size()));
}

void Run::write(const CheckStep& step, const WriteStep& write, StepResult& result) {
    using Status = StationSession::WriteStatus;
    const StationMap& map = session_.map(step.grid);
    const QString label = rowLabel(map, write.row);
    const StationSession::WriteOutcome outcome = session_.writeRow(step.grid, write.row, write.value);
    if (!outcome.before.isEmpty()) result.output << QStringLiteral("before: %1").arg(outcome.before.trimmed());
    if (!outcome.written.isEmpty()) result.output << QStringLiteral("written: %1").arg(outcome.written.trimmed());
    if (!outcome.readBack.isEmpty())
        result.output << QStringLiteral("read back: %1").arg(outcome.readBack.trimmed());
    const auto key = std::make_pair(step.grid, write.row);
    if (!outcome.readBack.isEmpty()) newest_[key] = outcome.readBack;
    else if (!outcome.before.isEmpty() && outcome.status != Status::Cancelled) newest_[key] = outcome.before;
    result.expected = outcome.written.isEmpty() ? write.value : outcome.written.trimmed();
    switch (outcome.status) {
    case Status::Written:
        result.status = StepStatus::Passed;
        result.actual = outcome.readBack.trimmed();
        result.message = QStringLiteral("%1 written %2 and read back").arg(label, result.actual);
        return;
    case Status::ReadBackDiffers:
        result.status = StepStatus::Failed;
        result.actual = outcome.readBack.trimmed();
        result.message = QStringLiteral("%1 written %2, but the station holds %3")
                             .arg(label, result.expected, result.actual);
        return;
    case Status::NotWritable:
        result.status = StepStatus::Failed;
        result.message = QStringLiteral("%1 is not writable").arg(label);
        return;
    case Status::BadValue:
        result.status = StepStatus::Failed;
        result.actual = outcome.before.trimmed();
        result.message = QStringLiteral("%1: %2").arg(label, outcome.message);
        return;
    case Status::ReadFailed:
    case Status::WriteFailed:
    case Status::ReadBackFailed:
        result.expected.clear();
        return failedTransaction(result, outcome.result,
                                 QStringLiteral("%1: %2").arg(label, writeStatusWord(outcome.status)));
    case Status::Cancelled:
        result.expected.clear();
        return cancelledDuring(result);
    }
}

void Run::wait(const WaitStep& wait, StepResult& result) {
    if (!session_.pause(wait.ms)) return cancelledDuring(result);
    result.status = StepStatus::Passed;
    result.message = QStringLiteral("waited %1").arg(durationText(wait.ms));
}

void Run::expect(const CheckStep& step, const ExpectStep& expect, StepResult& result) {
    const StationMap& map = session_.map(step.grid);
    // A change is seen only in a new read; every other test takes the value last read.
    std::map<std::size_t, std::optional<QString>> before;
    RowList toRead;
    for (std::size_t row : expect.rows) {
        const auto known = newest_.find({step.grid, row});
        if (known != newest_.end()) before[row] = known->second;
        if (expect.test == ExpectTest::Changed || known == newest_.end()) toRead.push_back(row);
    }
    std::vector<SnapshotRow> fresh;
    if (!toRead.empty() && !readInto(step.grid, toRead, fresh)) return cancelledDuring(result);
    std::map<std::size_t, const SnapshotRow*> readNow;
    for (std::size_t i = 0; i < fresh.size() && i < toRead.size(); ++i) readNow[toRead[i]] = &fresh[i];

    QStringList unread;
    std::optional<ResultCode> firstFailure;
    QStringList expected, actual, failing;
    bool oneExpectation = true; // every failing row was held against the same words
    for (std::size_t row : expect.rows) {
        const QString label = rowLabel(map, row);
        QString shown;
        if (const auto it = readNow.find(row); it != readNow.end()) {
            if (!it->second->read()) {
                unread << label;
                if (!firstFailure) firstFailure = resultOfRow(*it->second);
                result.output << QStringLiteral("%1: %2").arg(label, resultText(resultOfRow(*it->second)));
                continue;
            }
            shown = it->second->text;
        } else {
            shown = *before[row];
        }
        const ExpectVerdict verdict = judgeExpect(expect, shown, before[row]);
        result.output << QStringLiteral("%1: %2 (%3 %4)")
                             .arg(label, verdict.actual,
                                  verdict.passed ? QStringLiteral("as expected:")
                                                 : QStringLiteral("expected"),
                                  verdict.expected);
        if (verdict.passed) continue;
        if (!expected.isEmpty() && expected.first() != verdict.expected) oneExpectation = false;
        failing << QStringLiteral("%1 is %2").arg(label, verdict.actual);
        expected << verdict.expected;
        actual << (expect.rows.size() == 1 ? verdict.actual
                                           : QStringLiteral("%1: %2").arg(label, verdict.actual));
    }
    if (firstFailure)
        return failedTransaction(result, *firstFailure, notRead(unread, expect.rows.size()));
    if (failing.isEmpty()) {
        result.status = StepStatus::Passed;
        result.message = expect.rows.size() == 1
                             ? result.output.value(0)
                             : QStringLiteral("all %1 rows as expected").arg(expect.rows.size());
        return;
    }
    result.status = StepStatus::Failed;
    result.actual = namedList(actual);
    if (expect.rows.size() == 1) {
        result.expected = expected.first();
        result.message = QStringLiteral("%1, expected %2").arg(failing.first(), result.expected);
    } else if (oneExpectation) {
        result.expected = expected.first();
        result.message = QStringLiteral("%1 of %2 not %3: %4")
                             .arg(failing.size())
                             .arg(counted(expect.rows.size(), "row", "rows"), result.expected,
                                  namedList(failing));
    } else {
        for (qsizetype i = 0; i < failing.size(); ++i)
            failing[i] += QStringLiteral(", expected %1").arg(expected[i]);
        result.expected = namedList(expected);
        result.message = namedList(failing);
    }
}

void Run::console(const ConsoleStep& console, StepResult& result) {
    // What the console held before the line went out is no reply to it.
    const ResultCode before = session_.drainChannel(kConsoleFile, 0, {});
    if (before != rcOk) return failedTransaction(result, before, QStringLiteral("console read"));
    const ResultCode sent = session_.sendConsole(console.send);
    if (sent != rcOk) return failedTransaction(result, sent, QStringLiteral("console write"));
    QStringList lines;
    const ResultCode read = session_.drainChannel(
        kConsoleFile, console.quietMs, [&](const QString& record) { lines << replyLines(record); });
    result.output = lines;
    if (read != rcOk) return failedTransaction(result, read, QStringLiteral("console read"));
    if (console.expect.isEmpty() || replyMatches(console.expect, lines)) {
        result.status = StepStatus::Passed;
        result.message = counted(std::size_t(lines.size()), "reply line", "reply lines");
        if (!console.expect.isEmpty()) result.message += QStringLiteral(", matching %1").arg(console.expect);
        return;
    }
    result.status = StepStatus::Failed;
    result.expected = QStringLiteral("a reply matching %1").arg(console.expect);
    result.actual = quotedReply(lines);
    result.message = QStringLiteral("the reply does not match %1: %2").arg(console.expect, result.actual);
}

void Run::remote(const RemoteStep& remote, StepResult& result) {
    RemoteFields fields;
    fields.commandIndex = remote.commandIndex;
    fields.broadcast = remote.broadcast;
    fields.deviceType = QString::number(remote.deviceType);
    fields.serialNumber = QString::number(remote.serialNumber);
    fields.bytePar = QString::number(remote.bytePar);
    fields.wordPar = QString::number(remote.wordPar);
    const RemoteCommand command = buildRemoteCommand(fields);
    QStringList lines;
    const ResultCode rc = session_.remoteCommand(command, false, [&](const QStringList& record) {
        lines << record;
    });
    result.output = lines;
    if (rc != rcOk) return failedTransaction(result, rc, QStringLiteral("remote command"));
    if (remote.expect.isEmpty() || replyMatches(remote.expect, lines)) {
        result.status = StepStatus::Passed;
        result.message = counted(std::size_t(lines.size()), "response line", "response lines");
        if (!remote.expect.isEmpty()) result.message += QStringLiteral(", matching %1").arg(remote.expect);
        return;
    }
    result.status = StepStatus::Failed;
    result.expected = QStringLiteral("a response matching %1").arg(remote.expect);
    result.actual = lines.isEmpty() ? QStringLiteral("no response") : quotedReply(lines);
    result.message = QStringLiteral("the response does not match %1: %2").arg(remote.expect, result.actual);
}

void Run::compare(const CheckStep& step, const CompareStep& compare, StepResult& result) {
    const QString shownName = QFileInfo(compare.file).fileName();
    const SnapshotReadResult snapshot = loadSnapshotFile(compare.file);
    if (!snapshot.snapshot) {
        result.status = StepStatus::Error;
        result.message =
            snapshot.openError.isEmpty()
                ? QStringLiteral("%1: %2").arg(compare.file, snapshot.message())
                : QStringLiteral("cannot read %1: %2").arg(compare.file, snapshot.openError);
        return;
    }
    if (snapshot.snapshot->count(step.grid) == 0) {
        result.status = StepStatus::Error;
        result.message = QStringLiteral("%1 holds no rows of the %2 map").arg(shownName, gridName(step.grid));
        return;
    }
    const StationMap& map = session_.map(step.grid);
    RowList rows = compare.rows;
    if (compare.allRows) {
        rows.resize(map.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    }
    std::vector<SnapshotRow> now;
    if (!readInto(step.grid, rows, now)) return cancelledDuring(result);
    const SnapshotComparison comparison = compareSnapshots(now, step.grid, *snapshot.snapshot);

    std::map<std::size_t, double> tolerance;
    for (const RowTolerance& t : compare.tolerances) tolerance[t.row] = t.tolerance;
    QStringList differing, expected, actual, unread;
    std::optional<ResultCode> firstFailure;
    std::size_t same = 0, tolerated = 0, notInFile = 0;
    for (std::size_t i = 0; i < comparison.rows.size() && i < now.size(); ++i) {
        const RowCompare& c = comparison.rows[i];
        const QString label = rowLabel(now[i]);
        switch (c.kind) {
        case RowComparison::Same:
            ++same;
            break;
        case RowComparison::Differs: {
            const auto t = tolerance.find(rows[i]);
            if (t != tolerance.end() && withinTolerance(now[i].text, c.fileText, t->second)) {
                ++tolerated;
                result.output << QStringLiteral("%1: %2, file %3 (within %4)")
                                     .arg(label, now[i].text.trimmed(), c.fileText.trimmed())
                                     .arg(t->second);
                break;
            }
            differing << QStringLiteral("%1 (now %2, file %3)")
                             .arg(label, now[i].text.trimmed(), c.fileText.trimmed());
            expected << QStringLiteral("%1: %2").arg(label, c.fileText.trimmed());
            actual << QStringLiteral("%1: %2").arg(label, now[i].text.trimmed());
            result.output << QStringLiteral("%1: %2, file %3 (differs)")
                                 .arg(label, now[i].text.trimmed(), c.fileText.trimmed());
            break;
        }
        case RowComparison::UnreadNow:
            unread << label;
            if (!firstFailure) firstFailure = resultOfRow(now[i]);
            result.output << QStringLiteral("%1: %2").arg(label, resultText(resultOfRow(now[i])));
            break;
        case RowComparison::Unmatched:
        case RowComparison::UnreadInFile:
        case RowComparison::MissingInFile:
            // Every row of the map is compared where the file has it; a row named on purpose
            // must be there.
            ++notInFile;
            if (compare.allRows) break;
            differing << QStringLiteral("%1 (now %2, no value in the file)")
                             .arg(label, now[i].text.trimmed());
            expected << QStringLiteral("%1: a value in the file").arg(label);
            actual << QStringLiteral("%1: %2").arg(label, now[i].text.trimmed());
            result.output << QStringLiteral("%1: %2, not in the file").arg(label, now[i].text.trimmed());
            break;
        }
    }
    if (firstFailure)
        return failedTransaction(result, *firstFailure, notRead(unread, rows.size()));
    if (differing.isEmpty()) {
        result.status = StepStatus::Passed;
        result.message = QStringLiteral("%1 as in %2").arg(counted(same + tolerated, "row", "rows"), shownName);
        if (tolerated > 0)
            result.message += QStringLiteral(", %1 of them within their tolerance").arg(tolerated);
        if (compare.allRows && notInFile > 0)
            result.message += QStringLiteral("; %1 the file has no value for").arg(counted(notInFile, "row", "rows"));
        return;
    }
    result.status = StepStatus::Failed;
    result.message = QStringLiteral("%1 from %2: %3")
                         .arg(counted(std::size_t(differing.size()), "row differs", "rows differ"),
                              shownName, namedList(differing));
    result.expected = namedList(expected);
    result.actual = namedList(actual);
}

void Run::download(const DownloadStep& download, StepResult& result) {
    TransferHooks hooks;
    hooks.line = [&](const QString& line) { result.output << line; };
    if (hooks_.progress)
        hooks.progress = [this](int sent, int planned) {
            hooks_.progress(std::size_t(sent), std::size_t(planned));
        };
    const TransferOutcome outcome = session_.download(download.file, hooks);
    const QString counted = QStringLiteral("%1 of %2 records").arg(outcome.sent).arg(outcome.planned);
    switch (outcome.end) {
    case TransferEnd::Complete:
        result.status = StepStatus::Passed;
        result.message = QStringLiteral("%1 records sent").arg(outcome.sent);
        return;
    case TransferEnd::Refused:
        return failedTransaction(
            result, outcome.result,
            QStringLiteral("record %1 (%2 of the plan) refused after %3")
                .arg(outcome.recordNumber ? QString::number(*outcome.recordNumber) : QStringLiteral("?"))
                .arg(outcome.sent + 1)
                .arg(counted));
    case TransferEnd::Cancelled:
        return cancelledDuring(result);
    case TransferEnd::NotSent:
        result.status = StepStatus::Error;
        result.message = result.output.isEmpty() ? QStringLiteral("%1 was not sent").arg(download.file)
                                                 : result.output.last();
        return;
    }
}

void Run::setTime(StepResult& result) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ResultCode rc = session_.setTime(now);
    if (rc != rcOk) return failedTransaction(result, rc, QStringLiteral("clock write"));
    result.status = StepStatus::Passed;
    result.message = QStringLiteral("clock set to %1 UTC").arg(now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
}

} // namespace

StepStatus statusOfResult(ResultCode result) {
    return result == rcException || result == rcBusy ? StepStatus::Failed : StepStatus::Error;
}

CheckResult runCheck(StationSession& session, const CheckFile& check, const CheckHooks& hooks) {
    const int ownVirtualUnit = session.unit(GroupKind::Virtual);
    if (check.virtualUnit) session.setVirtualUnit(*check.virtualUnit);
    CheckResult result = Run(session, check, hooks).run();
    session.setVirtualUnit(ownVirtualUnit);
    return result;
}

} // namespace tarvolin
