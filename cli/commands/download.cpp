// download FILE: a firmware or profile file to the station, record by record. On a terminal a
// bar shows how far it is; otherwise (or with --format json) every event is a JSON line on
// standard output. A transfer cut off says which record it reached.
#include "cli/command_table.h"
#include "cli/commands/common.h"
#include "station/station_session.h"

#include <QFileInfo>

namespace tarvolin::cli::commands {

std::string checkDownload(const ParsedLine& line, const ConnectionSpec&) {
    if (line.args.size() != 1) return "download needs one FILE";
    const QFileInfo file(QString::fromStdString(line.args[0]));
    if (!file.isFile() || !file.isReadable()) return "cannot read '" + line.args[0] + "'";
    return {};
}

ExitCode download(CommandContext& context) {
    const QString path = QString::fromStdString(context.line.args[0]);
    const bool events = !context.stdoutTerminal || context.out.format() == Format::json;
    const auto event = [&](std::vector<std::string> columns, std::vector<Cell> cells) {
        Table t;
        t.columns = std::move(columns);
        t.rows.push_back(std::move(cells));
        context.out.events(t);
    };
    int planned = 0;
    TransferHooks hooks;
    hooks.line = [&](const QString& line) {
        if (events) event({"event", "line"}, {Cell::of("line"), Cell::of(line)});
        else if (!line.startsWith(QLatin1String("Download OK"))) context.diag.note(line.toStdString());
    };
    hooks.progress = [&](int sent, int total) {
        planned = total;
        if (events) event({"event", "sent", "planned"},
                          {Cell::of("progress"), Cell::whole(sent), Cell::whole(total)});
        else context.progress.show("download", std::size_t(sent), std::size_t(total));
    };
    const TransferOutcome outcome = context.session->download(path, hooks);
    context.progress.clear();
    const char* end = "not sent";
    ExitCode code = ExitCode::usage;
    switch (outcome.end) {
    case TransferEnd::Complete: end = "complete"; code = ExitCode::ok; break;
    case TransferEnd::Refused: end = "refused"; code = ExitCode::deviceError; break;
    case TransferEnd::Cancelled: end = "cut off"; code = ExitCode::interrupted; break;
    case TransferEnd::NotSent: break;
    }
    if (events) {
        event({"event", "end", "sent", "planned", "record", "result"},
              {Cell::of("end"), Cell::of(end), Cell::whole(outcome.sent),
               Cell::whole(outcome.planned),
               outcome.recordNumber ? Cell::whole(*outcome.recordNumber) : Cell::none(),
               outcome.end == TransferEnd::Refused ? Cell::whole(resultNumber(outcome.result))
                                                    : Cell::none()});
    }
    std::string said = "download " + std::string(end) + ": " + std::to_string(outcome.sent) +
                       " of " + std::to_string(planned) + " records confirmed";
    if (outcome.recordNumber && outcome.end != TransferEnd::Complete)
        said += ", cut at record " + std::to_string(*outcome.recordNumber);
    if (code == ExitCode::ok) context.diag.note(said);
    else context.diag.error(said);
    return code;
}

} // namespace tarvolin::cli::commands
