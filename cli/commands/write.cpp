// write ROW=VALUE...: each value typed into its row as the grid takes it, written, read back.
#include "cli/command_table.h"
#include "cli/commands/common.h"
#include "regmap/value_parse.h"
#include "station/station_session.h"

#include <QLocale>

namespace tarvolin::cli::commands {

namespace {

struct WriteWord {
    std::size_t row = 0;
    QString value;
};

// The rows and values of the words; the first word that names no single writable row, or a
// value no entry rule takes, is the error.
std::vector<WriteWord> writeWords(const StationMap& map, const std::vector<std::string>& args,
                                  std::string& error) {
    std::vector<WriteWord> words;
    if (args.empty()) error = "write needs ROW=VALUE";
    for (const std::string& arg : args) {
        const std::size_t equals = arg.find('=');
        if (equals == std::string::npos || equals == 0) {
            error = "'" + arg + "' is not ROW=VALUE";
            return {};
        }
        const RowSelection selection = selectRows(map, {QString::fromStdString(arg.substr(0, equals))});
        if (!selection.ok()) {
            error = selection.error.toStdString();
            return {};
        }
        if (selection.rows.size() != 1) {
            error = "'" + arg.substr(0, equals) + "' chooses " +
                    std::to_string(selection.rows.size()) + " rows: name one";
            return {};
        }
        const RowState& row = map.rows[selection.rows[0]];
        const QString name = map.names[selection.rows[0]];
        if (!isWritable(row)) {
            error = "row " + std::to_string(row.address) + " " + name.toStdString() +
                    " is not writable";
            return {};
        }
        const QString value = QString::fromStdString(arg.substr(equals + 1));
        const ParseResult parsed = ParseRowValue(value, row, QLocale::c());
        if (parsed.status != ParseStatus::Ok) {
            error = "row " + std::to_string(row.address) + ": " +
                    (parsed.message.isEmpty() ? "'" + value.toStdString() + "' is no value for it"
                                              : parsed.message.toStdString());
            return {};
        }
        words.push_back({selection.rows[0], value});
    }
    return words;
}

ExitCode exitOf(StationSession::WriteStatus status) {
    using S = StationSession::WriteStatus;
    switch (status) {
    case S::Written: return ExitCode::ok;
    case S::ReadBackDiffers: return ExitCode::differences;
    case S::NotWritable:
    case S::BadValue: return ExitCode::usage;
    case S::Cancelled: return ExitCode::interrupted;
    case S::ReadFailed:
    case S::WriteFailed:
    case S::ReadBackFailed: break;
    }
    return ExitCode::deviceError;
}

} // namespace

std::string checkWrite(const ParsedLine& line, const ConnectionSpec& connection) {
    std::string error;
    const std::optional<GroupKind> grid = mapOption(line, error);
    if (!grid) return error;
    if (!intOption(line, "virtual-unit", 1, 247, 2, error)) return error;
    writeWords(StationMap::builtIn(*grid, connection.klp4), line.args, error);
    return error;
}

ExitCode write(CommandContext& context) {
    StationSession& session = *context.session;
    std::string error;
    const GroupKind grid = *mapOption(context.line, error);
    const StationMap& map = session.map(grid);
    const std::vector<WriteWord> words = writeWords(map, context.line.args, error);
    Table table;
    table.columns = {"address", "name", "typed", "before", "written", "read_back", "status",
                     "result"};
    ExitCode code = ExitCode::ok;
    for (const WriteWord& word : words) {
        const StationSession::WriteOutcome outcome = session.writeRow(grid, word.row, word.value);
        // The write was sent, and the wait for its answer or for the read-back was cut off.
        const bool cutOff = outcome.result == rcCancelled;
        // Cut off before the write was sent: the station has not been touched.
        if (outcome.status == StationSession::WriteStatus::Cancelled && !cutOff) break;
        const bool failed = outcome.status == StationSession::WriteStatus::ReadFailed ||
                            outcome.status == StationSession::WriteStatus::WriteFailed ||
                            outcome.status == StationSession::WriteStatus::ReadBackFailed || cutOff;
        table.rows.push_back({
            Cell::whole(map.rows[word.row].address),
            Cell::of(map.names[word.row]),
            Cell::of(word.value),
            Cell::of(outcome.before),
            outcome.written.isEmpty() ? Cell::none() : Cell::of(outcome.written),
            outcome.readBack.isEmpty() ? Cell::none() : Cell::of(outcome.readBack),
            Cell::of(outcome.message.isEmpty()
                         ? std::string(writeStatusWord(outcome.status))
                         : std::string(writeStatusWord(outcome.status)) + ": " +
                               outcome.message.toStdString()),
            failed ? Cell::whole(resultNumber(outcome.result)) : Cell::none(),
        });
        code = worse(code, exitOf(outcome.status));
        // The write may have reached the station: the row is listed before the run stops.
        if (cutOff) break;
    }
    context.out.table(table);
    return code;
}

} // namespace tarvolin::cli::commands
