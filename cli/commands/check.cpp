// check FILE: a check file's steps against the station, one line a step as it ends, and the
// results as JUnit XML (--junit FILE) and JSON (--json FILE), each written whole.
#include "check/check_json.h"
#include "check/check_junit.h"
#include "check/check_parse.h"
#include "check/check_runner.h"
#include "cli/command_table.h"
#include "cli/commands/common.h"
#include "cli/line_text.h"
#include "host/atomic_file.h"
#include "station/station_session.h"

namespace tarvolin::cli::commands {

namespace {

CheckParse parsedCheck(const ParsedLine& line, const StationMap& data1, const StationMap& virt) {
    std::string error;
    const GroupKind grid = mapOption(line, error).value_or(GroupKind::Main);
    return readCheckFile(QString::fromStdString(line.args[0]), data1, virt, grid);
}

std::vector<Cell> stepCells(std::size_t index, const StepResult& step) {
    return {Cell::whole(int64_t(index + 1)),
            Cell::whole(step.line),
            Cell::of(stepKindWord(step.kind)),
            Cell::of(step.name),
            Cell::of(stepStatusWord(step.status)),
            Cell::of(step.message),
            step.expected.isEmpty() ? Cell::none() : Cell::of(step.expected),
            step.actual.isEmpty() ? Cell::none() : Cell::of(step.actual),
            step.result ? Cell::whole(resultNumber(*step.result)) : Cell::none(),
            Cell::whole(step.durationMs)};
}

const std::vector<std::string> kStepColumns = {"step",     "line",     "kind",   "name",
                                               "status",   "message",  "expected", "actual",
                                               "result",   "duration_ms"};

} // namespace

std::string checkCheck(const ParsedLine& line, const ConnectionSpec& connection) {
    if (line.args.size() != 1) return "check needs one FILE";
    std::string error;
    if (!mapOption(line, error)) return error;
    if (!intOption(line, "virtual-unit", 1, 247, 2, error)) return error;
    const CheckParse parse = parsedCheck(line, StationMap::builtIn(GroupKind::Main, connection.klp4),
                                         StationMap::builtIn(GroupKind::Virtual, connection.klp4));
    if (!parse.check) return line.args[0] + ": " + parse.message().toStdString();
    return {};
}

ExitCode check(CommandContext& context) {
    StationSession& session = *context.session;
    const CheckParse parse =
        parsedCheck(context.line, session.map(GroupKind::Main), session.map(GroupKind::Virtual));
    if (!parse.check) {
        context.diag.error(context.line.args[0] + ": " + parse.message().toStdString());
        return ExitCode::usage;
    }
    // Each step's line as it ends, so that a long check can be followed; the table's columns
    // line up only once every step is in.
    const bool streaming = context.out.format() != Format::table;
    Table steps;
    steps.columns = kStepColumns;
    CheckHooks hooks;
    hooks.stepStarted = [&](std::size_t index, std::size_t total, const CheckStep&) {
        context.progress.show("check", index, total);
    };
    hooks.stepFinished = [&](std::size_t index, std::size_t, const StepResult& result) {
        if (!streaming) {
            steps.rows.push_back(stepCells(index, result));
            return;
        }
        Table one;
        one.columns = kStepColumns;
        one.rows.push_back(stepCells(index, result));
        context.out.table(one, index == 0);
    };
    const CheckResult result = runCheck(session, *parse.check, hooks);
    context.progress.clear();
    if (!streaming) context.out.table(steps);

    const QString station = QString::fromStdString(lineText(context.connection));
    ExitCode code = ExitCode::ok;
    for (const auto& [option, contents] :
         {std::pair{"junit", checkJUnitXml(result, station)}, {"json", checkJson(result, station)}}) {
        if (!context.line.has(option)) continue;
        const std::string path = context.line.value(option);
        if (!replaceFileAtomically(path, contents.toStdString())) {
            context.diag.error("cannot write " + path);
            code = ExitCode::usage;
        }
    }
    const CheckSummary summary = result.summary();
    context.diag.note(result.name.toStdString() + ": " + summaryText(summary).toStdString());
    if (result.cancelled) return worse(code, ExitCode::interrupted);
    if (summary.failed > 0) code = worse(code, ExitCode::differences);
    if (summary.errors > 0) code = worse(code, ExitCode::deviceError);
    return code;
}

} // namespace tarvolin::cli::commands
