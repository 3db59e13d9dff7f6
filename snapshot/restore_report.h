// What a restore tells when it has run, or why it wrote nothing: whether a register read back
// what was written, the debug line of each row, the tally of the rows and the texts of the
// summary, the state line and the lines before anything goes on the line. Nothing here talks
// to a device.
#pragma once

#include "comm/result_codes.h"
#include "regmap/commit_edit.h"
#include "snapshot/restore_plan.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvolin {

// True when the read back is the write's registers, byte for byte: a device may take a write
// and keep another value (a limit of its own, a rounding), which only the read back shows.
bool readBackMatches(const RegisterWrite& write, std::span<const uint8_t> readBack);

enum class RestoreOutcome {
    Verified,       // written, and read back as written
    WriteFailed,    // the write was answered with an error
    NotReadBack,    // written, but the read back failed
    ReadsBackOther, // written, and the device holds another value
};

// How one row of a restore ended.
struct RestoreRowResult {
    RestoreOutcome outcome = RestoreOutcome::Verified;
    ResultCode resultCode = rcOk; // NotReadBack: the read's result code
    QString text;       // WriteFailed: the error's text; ReadsBackOther: the value read back

    static RestoreRowResult verified();
    static RestoreRowResult writeFailed(const QString& errorText);
    static RestoreRowResult notReadBack(ResultCode readResult);
    // `cellText`: the row's value as the grid shows it after the read back.
    static RestoreRowResult readsBack(const QString& cellText);
    // The grid was built anew while the read was out, so its row is another register now.
    static RestoreRowResult readsBackUnknown();
};

// The row's line in the debug log: "Restore <address> <name>: …".
QString restoreRowLine(const RestoreWrite& write, const RestoreRowResult& result);

// The rows of one restore as they end. A row the device answered is `attempt`ed; its outcome
// is added once the read back is in. A Close while the read back is out leaves the write
// made but without an outcome.
struct RestoreTally {
    std::size_t total = 0;    // writes ticked in the confirmation
    std::size_t refused = 0;  // rows the plan would not write
    std::size_t unticked = 0; // writes left unticked in the confirmation
    std::size_t done = 0;     // writes the device answered
    std::size_t verified = 0;
    std::size_t failed = 0; // a failed write, a failed read back, or another value

    void attempt() { ++done; }
    void add(RestoreOutcome outcome);

    // "Restore from <file>: … written and verified, … failed, … refused, … left unticked":
    // the last debug line, and the message shown at the end.
    QString summary(const QString& fileName) const;
    // The writes a Close kept off the line; none when every write was made.
    std::optional<QString> endedByClose() const;
    // The state line beside the snapshot buttons.
    QString stateText() const;
};

// Why a confirmed restore writes nothing after all: the line was taken or went while the
// confirmation was shown.
enum class RestoreBlocked {
    ReadAllRuns,
    DownloadHasLine,
    ConnectionClosed,
};

// The first reason that holds, in the order above; none when the restore may write.
std::optional<RestoreBlocked> restoreBlockedBy(bool readAllRuns, bool downloadBusy,
                                               bool connectionClosed);

// "Restore from <file>: nothing written, <why>".
QString restoreNothingWrittenLine(const QString& fileName, RestoreBlocked why);
// The message when every writable row already holds the file's value, or is refused.
QString nothingToRestoreText(const QString& fileName, std::size_t alreadySame, std::size_t refused);
// The debug line of a row the plan will not write.
QString restoreRefusedLine(const RestoreSkip& skip);
// The debug line of the station check's warning (station_identity.h).
QString restoreStationWarningLine(const QString& fileName, const QString& warning);
// The debug line when the second question about another station is answered No.
QString restoreDeclinedLine(const QString& fileName);
// The error shown when Restore is pressed without an open connection.
QString restoreNeedsConnectionText();

} // namespace tarvolin
