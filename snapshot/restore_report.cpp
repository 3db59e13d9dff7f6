/*
 * Turns the course of a restore into results, counts and texts. A row's result is built by one of
 * the RestoreRowResult functions, worded by restoreRowLine and counted by its outcome in
 * RestoreTally. The tally keeps two separate counts: attempt() records that the device answered a
 * write, add() how the row ended, so done can be ahead of verified plus failed. The remaining
 * functions word the cases in which a row or a whole restore is not written.
 */
#include "snapshot/restore_report.h"

#include <QLatin1String>

#include <algorithm>

namespace tarvolin {

bool readBackMatches(const RegisterWrite& write, std::span<const uint8_t> readBack) {
    const std::size_t bytes = write.byteCount();
    // The sizes are compared first, because std::equal takes its length from readBack alone and
    // would run past write.data if that were longer. A short or an overlong reply therefore counts
    // as no match.
    return bytes <= write.data.size() && readBack.size() == bytes &&
           std::equal(readBack.begin(), readBack.end(), write.data.begin());
}

RestoreRowResult RestoreRowResult::verified() {
    return {RestoreOutcome::Verified, rcOk, QString()};
}

// resultCode stays rcOk here although the write failed; the error is carried by the text alone, so
// look at the outcome and not at the code.
RestoreRowResult RestoreRowResult::writeFailed(const QString& errorText) {
    return {RestoreOutcome::WriteFailed, rcOk, errorText};
}

RestoreRowResult RestoreRowResult::notReadBack(ResultCode readResult) {
    return {RestoreOutcome::NotReadBack, readResult, QString()};
}

RestoreRowResult RestoreRowResult::readsBack(const QString& cellText) {
    return {RestoreOutcome::ReadsBackOther, rcOk, cellText};
}

// Has the same outcome as readsBack, with fixed words in place of a cell text, so it is worded and
// counted like any other differing value.
RestoreRowResult RestoreRowResult::readsBackUnknown() {
    return readsBack(QStringLiteral("another value"));
}

QString restoreRowLine(const RestoreWrite& write, const RestoreRowResult& result) {
    // The prefix is joined to the finished endings and never passes through a later arg(), so a
    // percent sign in a register name stays as it is.
    const QString row = QStringLiteral("Restore %1 %2").arg(write.address).arg(write.name);
    switch (result.outcome) {
    case RestoreOutcome::WriteFailed:
        return row + QStringLiteral(": failed, ") + result.text;
    case RestoreOutcome::NotReadBack:
        return row + QStringLiteral(": written, not read back (Result:%1)").arg(resultNumber(result.resultCode));
    case RestoreOutcome::ReadsBackOther:
        return row + QStringLiteral(": written, but reads back %1").arg(result.text);
    case RestoreOutcome::Verified:
        // Verified leaves the switch for the return at the end, which shows the plan's fileText:
        // the read back was equal, so there is no other value to tell.
        break;
    }
    return row + QStringLiteral(": written and verified, %1").arg(write.fileText);
}

void RestoreTally::add(RestoreOutcome outcome) {
    // Anything but Verified counts as failed, including NotReadBack, where the device did take the
    // write.
    if (outcome == RestoreOutcome::Verified)
        ++verified;
    else
        ++failed;
}

QString RestoreTally::summary(const QString& fileName) const {
    return QStringLiteral("Restore from %1: %2 written and verified, %3 failed, %4 refused, %5 "
                          "left unticked")
        .arg(fileName)
        .arg(verified)
        .arg(failed)
        .arg(refused)
        .arg(unticked);
}

std::optional<QString> RestoreTally::endedByClose() const {
    // Counts answered writes, not verified ones. With total 10 and done 7 the text says 3 of 10
    // writes not made; with done 10 there is no line, even if some of the ten failed.
    if (done >= total) return std::nullopt;
    return QStringLiteral("Restore ended by Close: %1 of %2 writes not made")
        .arg(total - done)
        .arg(total);
}

QString RestoreTally::stateText() const {
    return QStringLiteral("Restore: %1 verified, %2 failed").arg(verified).arg(failed);
}

std::optional<RestoreBlocked> restoreBlockedBy(bool readAllRuns, bool downloadBusy,
                                               bool connectionClosed) {
    // Several of these can hold at once; the first one tested is the one reported.
    if (readAllRuns) return RestoreBlocked::ReadAllRuns;
    if (downloadBusy) return RestoreBlocked::DownloadHasLine;
    if (connectionClosed) return RestoreBlocked::ConnectionClosed;
    return std::nullopt;
}

QString restoreNothingWrittenLine(const QString& fileName, RestoreBlocked why) {
    // The starting text already fits ConnectionClosed, so that case only breaks.
    const char* reason = "the connection is closed";
    switch (why) {
    case RestoreBlocked::ReadAllRuns:
        reason = "a Read all runs";
        break;
    case RestoreBlocked::DownloadHasLine:
        reason = "a download has the line";
        break;
    case RestoreBlocked::ConnectionClosed:
        break;
    }
    return QStringLiteral("Restore from %1: nothing written, %2")
        .arg(fileName, QLatin1String(reason));
}

QString nothingToRestoreText(const QString& fileName, std::size_t alreadySame,
                             std::size_t refused) {
    return QStringLiteral("Nothing to restore from %1: %2 writable rows hold its values, %3 "
                          "refused.")
        .arg(fileName)
        .arg(alreadySame)
        .arg(refused);
}

QString restoreRefusedLine(const RestoreSkip& skip) {
    // Name and reason go into one arg() call, which fills both places in a single pass; a percent
    // sign followed by a digit in the name is then not taken for a place to fill.
    return QStringLiteral("Restore %1 %2: refused, %3")
        .arg(skip.address)
        .arg(skip.name, skip.reason);
}

QString restoreStationWarningLine(const QString& fileName, const QString& warning) {
    return QStringLiteral("Restore from %1: %2").arg(fileName, warning);
}

QString restoreDeclinedLine(const QString& fileName) {
    return QStringLiteral("Restore from %1: declined, nothing written").arg(fileName);
}

QString restoreNeedsConnectionText() {
    return QStringLiteral("Restore needs an open connection");
}

} // namespace tarvolin
