// read [ROWS...]: the rows' values as the device sends them, once or --count times.
#include "cli/command_table.h"
#include "cli/commands/common.h"
#include "cli/interrupts.h"
#include "station/station_session.h"

namespace tarvolin::cli::commands {

std::string checkRead(const ParsedLine& line, const ConnectionSpec& connection) {
    std::string error;
    const std::optional<GroupKind> grid = mapOption(line, error);
    if (!grid) return error;
    if (!intOption(line, "count", 0, 1000000000, 1, error)) return error;
    if (!intOption(line, "interval", 0, 86400000, 1000, error)) return error;
    if (!intOption(line, "virtual-unit", 1, 247, 2, error)) return error;
    const RowSelection selection =
        selectRows(StationMap::builtIn(*grid, connection.klp4), qWords(line.args));
    return selection.error.toStdString();
}

ExitCode read(CommandContext& context) {
    StationSession& session = *context.session;
    std::string error;
    const GroupKind grid = *mapOption(context.line, error);
    const long long count = *intOption(context.line, "count", 0, 1000000000, 1, error);
    const long long interval = *intOption(context.line, "interval", 0, 86400000, 1000, error);
    const RowSelection selection = selectRows(session.map(grid), qWords(context.line.args));
    ExitCode code = ExitCode::ok;
    context.endsOnSignal = count == 0;
    for (long long poll = 0; count == 0 || poll < count; ++poll) {
        if (poll > 0 && !session.pause(static_cast<uint32_t>(interval))) break;
        const StationSession::RowValues values =
            session.readRowValues(grid, selection.rows, barFor(context, "read"));
        context.progress.clear();
        // A poll cut short by a signal is not shown: its rows were never all asked.
        if (Interrupts::stopped()) break;
        context.out.rows(session, values, poll == 0 || context.out.format() == Format::table);
        code = worse(code, readExit(values.results));
        if (session.link().connectionLost()) {
            context.diag.error("the connection was lost");
            return worse(code, ExitCode::deviceError);
        }
    }
    return code;
}

} // namespace tarvolin::cli::commands
