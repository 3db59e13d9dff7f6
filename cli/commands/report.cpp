// report FILE: the service report of this visit, FILE.html and FILE.pdf, as the window's
// "Service report…" writes it: the station's identity (its identity registers and what it
// answers to identification requests), the line, date and technician, every value read with
// the differences from a reference snapshot marked, a check's results when one is run first,
// the link's counters and the session log of the run.
#include "check/check_parse.h"
#include "check/check_runner.h"
#include "cli/command_table.h"
#include "cli/commands/common.h"
#include "cli/interrupts.h"
#include "cli/line_text.h"
#include "comm/identification.h"
#include "comm/link.h"
#include "host/atomic_file.h"
#include "host/ini_file.h"
#include "host/settings_file.h"
#include "host/settings_place.h"
#include "host/version.h"
#include "monitor/frame_info.h"
#include "monitor/traffic_log.h"
#include "report/report_fields.h"
#include "report/report_writer.h"
#include "report/traffic_counter_fields.h"
#include "snapshot/snapshot_csv.h"
#include "station/station_session.h"

#include <QFileInfo>

#include <string>

namespace tarvolin::cli::commands {

namespace {

CheckParse reportCheck(const ParsedLine& line, const StationMap& data1, const StationMap& virt) {
    return readCheckFile(QString::fromStdString(line.value("check")), data1, virt);
}

// --technician, else the Technician the settings file (the one named, or the window's) keeps.
QString technicianOf(const ParsedLine& line) {
    if (line.has("technician")) return QString::fromStdString(line.value("technician"));
    const std::string path = line.has("settings") ? line.value("settings")
                                                  : windowSettingsPlace().path;
    const std::optional<std::string> text = path.empty() ? std::nullopt : readWholeFile(path);
    if (!text) return {};
    return QString::fromStdString(readConnectionSettings(IniDocument::parse(*text)).technician);
}

CheckStepOutcome outcomeOf(StepStatus status) {
    switch (status) {
    case StepStatus::Passed: return CheckStepOutcome::Passed;
    case StepStatus::Skipped: return CheckStepOutcome::Skipped;
    case StepStatus::Failed:
    case StepStatus::Error: break;
    }
    return CheckStepOutcome::Failed;
}

ReportCheck reportOf(const CheckResult& result) {
    ReportCheck check;
    check.name = result.name;
    for (const StepResult& step : result.steps)
        check.steps.push_back({step.name, outcomeOf(step.status),
                               step.status == StepStatus::Error
                                   ? QStringLiteral("error: ") + step.message
                                   : step.message});
    return check;
}

// What the station answers to identification requests, after its identity registers. They go
// as the link's own transactions: a late answer to a block of the read before is let go by, not
// taken for theirs, and a lost answer is asked for again. An unanswered request adds nothing.
void addIdentification(StationSession& session, int unit, std::vector<ReportField>& identity) {
    ModbusLink& link = session.link();
    const auto add = [&](const char* name, const std::string& value) {
        if (!value.empty()) identity.push_back({QString::fromLatin1(name), QString::fromStdString(value)});
    };
    DeviceIdentity device;
    if (link.readDeviceIdentification(static_cast<uint8_t>(unit), DeviceIdRead::basic, 0, device) ==
        rcOk) {
        add("Vendor", device.vendor);
        add("Product code", device.productCode);
        add("Revision", device.revision);
    }
    ServerId server;
    if (link.reportServerId(static_cast<uint8_t>(unit), server) == rcOk) {
        // The id's bytes as one hexadecimal word, as a scan lists them.
        std::string id = hexBytes(server.id);
        std::erase(id, ' ');
        add("Server ID", id);
        add("Server text", server.text);
    }
}

} // namespace

std::string checkReport(const ParsedLine& line, const ConnectionSpec& connection) {
    if (line.args.size() != 1) return "report needs one FILE";
    std::string error;
    if (!intOption(line, "virtual-unit", 1, 247, 2, error)) return error;
    if (line.has("reference")) {
        const SnapshotReadResult file = loadSnapshotFile(QString::fromStdString(line.value("reference")));
        if (!file.snapshot) return line.value("reference") + ": " + file.message().toStdString();
    }
    if (line.has("check")) {
        const CheckParse parse = reportCheck(line, StationMap::builtIn(GroupKind::Main, connection.klp4),
                                             StationMap::builtIn(GroupKind::Virtual, connection.klp4));
        if (!parse.check) return line.value("check") + ": " + parse.message().toStdString();
    }
    if (line.has("log-file") && !readWholeFile(line.value("log-file")))
        return "cannot read the log file '" + line.value("log-file") + "'";
    return {};
}

ExitCode report(CommandContext& context) {
    StationSession& session = *context.session;
    const ParsedLine& line = context.line;
    // The visit's own transactions are what the counters count.
    TrafficLog traffic(1);
    traffic.setPaused(true);
    session.link().setTrafficSink(&traffic);
    struct SinkOff {
        ModbusLink& link;
        ~SinkOff() { link.setTrafficSink(nullptr); }
    } sinkOff{session.link()};

    ServiceReport report;
    report.program = QStringLiteral("Tarvolin ") + QString::fromLatin1(TARVOLIN_VERSION_TEXT);
    report.connection = QString::fromStdString(lineText(context.connection));
    report.technician = technicianOf(line);
    ExitCode code = ExitCode::ok;

    // The files were readable when the command line was checked, but may have changed or gone
    // since: each is read once more, before the station is asked anything, and this reading is
    // the one the report uses.
    const auto refused = [&](const std::string& text) {
        context.diag.error(text);
        return ExitCode::usage;
    };
    CheckParse parse;
    if (line.has("check")) {
        parse = reportCheck(line, session.map(GroupKind::Main), session.map(GroupKind::Virtual));
        if (!parse.check)
            return refused(line.value("check") + ": " + parse.message().toStdString());
    }
    if (line.has("reference")) {
        const QString path = QString::fromStdString(line.value("reference"));
        SnapshotReadResult file = loadSnapshotFile(path);
        if (!file.snapshot)
            return refused(line.value("reference") + ": " + file.message().toStdString());
        report.reference = ReportReference{QFileInfo(path).fileName(), std::move(*file.snapshot)};
    }
    if (line.has("log-file")) {
        const std::optional<std::string> text = readWholeFile(line.value("log-file"));
        if (!text) return refused("cannot read the log file '" + line.value("log-file") + "'");
        report.log = QString::fromStdString(*text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    if (parse.check) {
        CheckHooks hooks;
        hooks.stepStarted = [&](std::size_t index, std::size_t total, const CheckStep&) {
            context.progress.show("check", index, total);
        };
        const CheckResult result = runCheck(session, *parse.check, hooks);
        context.progress.clear();
        context.diag.note(result.name.toStdString() + ": " +
                          summaryText(result.summary()).toStdString());
        if (Interrupts::stopped()) return ExitCode::interrupted;
        report.check = reportOf(result);
        if (result.summary().failed > 0) code = worse(code, ExitCode::differences);
        if (result.summary().errors > 0) code = worse(code, ExitCode::deviceError);
    }

    report.values = session.readAll(line.has("with-virtual"), barFor(context, "read all"));
    context.progress.clear();
    if (Interrupts::stopped()) {
        context.diag.error("no report written: the read was interrupted");
        return ExitCode::interrupted;
    }
    code = worse(code, readExit(report.values.rows));
    report.station = stationSerialOf(report.values.rows);
    report.identity = stationIdentityFields(report.values.rows);
    addIdentification(session, context.connection.unit, report.identity);
    if (Interrupts::stopped()) {
        context.diag.error("no report written: the identification was interrupted");
        return ExitCode::interrupted;
    }
    report.counters = trafficCounterFields(traffic.counters());
    report.date = QDateTime::currentDateTime();

    const ReportPaths paths = reportPathsFor(QString::fromStdString(line.args[0]));
    context.diag.record("report written to " + paths.html.toStdString() + " and " +
                        paths.pdf.toStdString());
    report.log += context.diag.log();
    QString error;
    if (!writeServiceReport(report, paths.html, paths.pdf, &error)) {
        context.diag.error(error.toStdString());
        return worse(code, ExitCode::usage);
    }
    context.diag.note("report written: " + paths.html.toStdString() + ", " +
                      paths.pdf.toStdString());
    return code;
}

} // namespace tarvolin::cli::commands
