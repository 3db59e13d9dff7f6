// The work a script does with one station, one transaction after the other on the caller's
// thread: reading rows of its maps, writing a row through the grid's entry rules and reading it
// back, the console, log and FIFO files, remote commands and their answers, the clock, Update
// and the download. The rules are the window's (regmap/, snapshot/, services/, download/); the
// order of the transactions is this class's. Every wait can be ended from another thread (or a
// signal handler) with the link's cancel(): the transaction in flight then ends with -9 and
// nothing after it is sent.
#pragma once

#include "comm/result_codes.h"
#include "download/record_transfer.h"
#include "regmap/commit_edit.h"
#include "services/channel_reads.h"
#include "services/log_decoder.h"
#include "services/remote_command.h"
#include "snapshot/snapshot.h"
#include "station/station_map.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace tarvolin {

class ModbusLink;

// The first unit of the virtual module units (the Virtual grid's default).
inline constexpr int kFirstVirtualModuleUnit = 2;

class StationSession {
public:
    // `unit` is the station's own address; the Virtual map is read from `virtualUnit`.
    StationSession(ModbusLink& link, int unit, bool klp4, int virtualUnit = kFirstVirtualModuleUnit);

    ModbusLink& link() { return link_; }
    int unit(GroupKind grid) const { return grid == GroupKind::Main ? unit_ : virtualUnit_; }
    // The Virtual map is read from this unit from now on (a check file names its module).
    void setVirtualUnit(int unit) { virtualUnit_ = unit; }
    const StationMap& map(GroupKind grid) const;

    // ---- Registers ------------------------------------------------------------------------
    // Done blocks of all the blocks; the caller may show it.
    using Progress = std::function<void(std::size_t done, std::size_t total)>;
    // Reads the rows (of map(grid), in map order) in as few Read Input Registers requests as the
    // grid's block rule allows over them, each row with its result and read time. A cancel
    // ends it: the rows not read then are kNotRead.
    std::vector<SnapshotRow> readRows(GroupKind grid, std::span<const std::size_t> rows,
                                      const Progress& progress = {});
    // The same read as the registers' values alone, row by row, for writers of many rows that
    // need no texts of each (snapshotRowsOf makes them).
    struct RowValues {
        GroupKind grid = GroupKind::Main;
        int unit = 1;
        std::vector<std::size_t> mapRows; // the rows of map(grid) read, in map order
        std::vector<RowState> rows;       // with their values where read
        std::vector<int> results;         // 0, a result code, or kNotRead
        std::vector<qint64> times;        // UTC milliseconds of the answer, where one came
    };
    RowValues readRowValues(GroupKind grid, std::span<const std::size_t> rows,
                            const Progress& progress = {});
    std::vector<SnapshotRow> snapshotRowsOf(const RowValues& values) const;
    std::vector<SnapshotRow> readMap(GroupKind grid, const Progress& progress = {});
    // Data 1, and the Virtual map after it when asked for: what a snapshot saves.
    Snapshot readAll(bool withVirtual, const Progress& progress = {});

    enum class WriteStatus {
        Written,        // written, and read back with the value written
        ReadBackDiffers,// written, but the device holds another value now
        NotWritable,    // the map has the row read-only: nothing sent
        BadValue,       // the text is no value of the row's type: nothing sent
        ReadFailed,     // the row could not be read before the write: nothing sent
        WriteFailed,    // the device refused the write or did not answer
        ReadBackFailed, // written, but the read-back failed (rcCancelled: it was cut off)
        // Ended before the device confirmed a write: with result rcCancelled when the write
        // itself was sent (`written` says what), with rcOk when nothing was.
        Cancelled,
    };
    struct WriteOutcome {
        std::size_t row = 0;
        WriteStatus status = WriteStatus::Cancelled;
        ResultCode result = rcOk; // of the transaction that failed or was cut off
        QString message;          // BadValue: why
        QString before;           // as read before the write
        QString written;          // the value the text became, as the grid shows it
        QString readBack;         // as read after it
    };
    // The grid's rule: the row is read, the text goes through its type's entry rule, the
    // registers are written (function 16) and read again.
    WriteOutcome writeRow(GroupKind grid, std::size_t row, const QString& text,
                          const QLocale& locale = QLocale::c());
    // The registers as they came (high byte first): the read-back of a restore.
    ResultCode readRegisterBytes(GroupKind grid, uint16_t start, uint16_t quantity,
                                 std::vector<uint8_t>& registers);
    // One write of a restore plan or a check step, as it stands (function 16); the caller
    // reads the rows again.
    ResultCode writeRegisters(GroupKind grid, const RegisterWrite& write);

    // ---- Console, log, FIFO -----------------------------------------------------------------
    ResultCode sendConsole(const QString& text);
    // One read of the console, log or FIFO file, as the window's tick reads it.
    struct ChannelRead {
        ResultCode result = rcOk;
        ChannelOutcome outcome;
    };
    ChannelRead readChannel(uint16_t file);
    // Reads the file until it has been quiet (no line, no error) for quietMs, handing each line
    // on; a console record that fills its read is read again at once. rcOk, or the first failed
    // read's result (a busy device is quiet).
    ResultCode drainChannel(uint16_t file, uint32_t quietMs,
                            const std::function<void(const QString&)>& line);

    // ---- Remote commands ----------------------------------------------------------------------
    // Writes the command record and collects the responses at the fast interval until the
    // response file has stayed empty as long as the window waits; each response record's
    // lines go to `lines`. The write's result, or the first failed read's; `failure`, when
    // given, learns the window's debug-log line of that failure (a write's and a read's read
    // differently).
    ResultCode remoteCommand(const RemoteCommand& command, bool hexdump,
                             const std::function<void(const QStringList&)>& lines,
                             QString* failure = nullptr);

    // ---- Clock, Update, download ----------------------------------------------------------------
    ResultCode setTime(const QDateTime& now);
    ResultCode update();
    TransferOutcome download(const QString& path, const TransferHooks& hooks);

    // Lets ms pass; false when the link was cancelled first.
    bool pause(uint32_t ms);

private:
    ModbusLink& link_;
    int unit_;
    int virtualUnit_;
    const StationMap* maps_[2];
    LogDecoderState decoder_;
};

// "written", "read back differs", "not writable", "bad value", "read failed", "write failed",
// "read-back failed", "cancelled".
const char* writeStatusWord(StationSession::WriteStatus status);

} // namespace tarvolin
