// tarvolin-cli: the station's service from the shell, on the window's libraries.
#include "cli/cli_options.h"
#include "cli/command_table.h"
#include "cli/connection_options.h"
#include "cli/fleet_run.h"
#include "cli/interrupts.h"
#include "cli/station_run.h"
#include "cli/stations_file.h"
#include "comm/serial_port.h"
#include "host/atomic_file.h"
#include "host/command_line.h"
#include "host/settings_place.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace tarvolin;
using namespace tarvolin::cli;

namespace {

// The result is the process's exit status, so main can return it directly.
int usageError(const std::string& text) {
    std::fprintf(stderr, "tarvolin-cli: %s\nTry 'tarvolin-cli --help'.\n", text.c_str());
    return exitNumber(ExitCode::usage);
}

// The flush brings a failed write to light here, while the exit status can still tell of it: 1
// instead of 0.
int printed(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Qt's own words go to standard error with the program's name; its notes for developers, and
// the warning about a missing XDG_RUNTIME_DIR that a report's fonts do not need, nowhere.
void qtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (type == QtWarningMsg && text.contains(QLatin1String("XDG_RUNTIME_DIR"))) return;
    std::fprintf(stderr, "tarvolin-cli: %s\n", text.toLocal8Bit().constData());
}

} // namespace

// The steps go from cheap to costly: parse the words, find the command, refuse options it does not
// take, then check its arguments, and only then run it. A run takes one of three ways: without a
// station, over a stations file, or on a single station. A mistake found before the run returns
// the usage status.
int main(int argc, char** argv) {
    // Has to stay first: a thread started earlier would not have the signals blocked and could be
    // ended by them.
    Interrupts::install();
    // Standard output is the data's; what failed on a port the command says on standard error.
    setSerialMessageStream(nullptr);
    // Set before the application object is made, so that messages from its start-up pass through
    // the handler too.
    qInstallMessageHandler(qtMessage);
    // A fleet holds two descriptors a job: the soft limit of open files goes up to the hard one.
    rlimit files{};
    // A failure here is passed over: the run goes on with the limit it has.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const ParseOutcome parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.line) return usageError(parsed.error);
    const ParsedLine& line = *parsed.line;
    if (line.command.empty()) {
        // The first nine characters of the version text are cut off and the program's name is put
        // in their place. The text must have at least nine, or substr throws.
        if (line.has("version")) return printed("tarvolin-cli " + versionText().substr(9));
        if (line.has("help")) return printed(programUsage());
        return usageError("no command");
    }
    const CommandDef* command = findCommand(line.command);
    if (command == nullptr) return usageError("no command '" + line.command + "'");
    // Asked before the options are checked, so --help gets its answer even beside an option the
    // command does not take.
    if (line.has("help")) return printed(commandUsage(*command));
    if (const std::string foreign = foreignOption(*command, line); !foreign.empty())
        return usageError(foreign);

    // formatFromWord leaves the format alone when it does not know the word, so table stands
    // unless a valid word replaces it.
    Format format = Format::table;
    if (line.has("format") && !formatFromWord(line.value("format"), format))
        return usageError("--format '" + line.value("format") + "' is none of table, csv, json");
    const bool quiet = line.has("quiet");
    const bool stdoutTerminal = isatty(STDOUT_FILENO) == 1;
    const bool stderrTerminal = isatty(STDERR_FILENO) == 1;

    // The report lays its pages out with Qt's text document, which needs fonts: a GUI
    // application on the screenless platform. Every other command needs only the core.
    std::unique_ptr<QCoreApplication> app;
    // The platform is set before the application is made, because Qt reads it in the constructor;
    // a value already in the environment is kept. The pointer lives in main's scope so that the
    // application outlasts the command, and the worker threads of a fleet.
    if (std::string_view(command->name) == "report") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    const FileReader readFile = [](const std::string& path) { return readWholeFile(path); };
    // Such a command gets an empty connection and a null pointer in the context where a station's
    // run would have its link, so its check and run must not count on either.
    if (!command->onStation) {
        const std::string error = command->check(line, ConnectionSpec{});
        if (!error.empty()) return usageError(error);
        StreamSink stream(stdout);
        Output out(stream, format);
        Diagnostics diag("tarvolin-cli", quiet);
        ProgressBar bar(stderrTerminal && !quiet);
        ConnectionSpec none;
        CommandContext context{line, none, nullptr, out, diag, bar, {}, stdoutTerminal};
        return exitNumber(withOutputChecked(stream, asSignalled(command->run(context))));
    }

    if (line.has("stations")) {
        // Each station brings its own line from the file, so an option that describes a single
        // line is refused rather than silently ignored.
        for (const char* single : {"tcp", "rtu", "rtu-tcp", "settings", "unit", "baud", "parity"})
            if (line.has(single))
                return usageError(std::string("--stations names every station's line: no --") +
                                  single);
        // Asked with the marker still in the line; once a station's name is filled in, a shared
        // file could no longer be told from a separate one.
        if (const std::string shared = sharedOutputFile(line); !shared.empty())
            return usageError("every station would write '" + shared +
                              "': name each station's file with {station}");
        const std::string path = line.value("stations");
        const std::optional<std::string> text = readFile(path);
        if (!text) return usageError("cannot read the stations file '" + path + "'");
        StationsRead stations = readStationsFile(*text, path);
        if (!stations.stations) return usageError(stations.error);
        std::string error;
        const std::optional<long long> jobs = intOption(line, "jobs", 1, 1024, 4, error);
        if (!jobs) return usageError(error);
        // Every station is checked before the first one runs, so a mistake in the last entry stops
        // the fleet before any device is touched. The check sees the line with the station's name
        // filled in, just as the run will. The klp4 option can only switch the setting on; an
        // entry that already has it keeps it.
        for (StationEntry& entry : *stations.stations) {
            if (line.has("klp4")) entry.connection.klp4 = true;
            const std::string checked =
                command->check(lineForStation(line, entry.name), entry.connection);
            if (!checked.empty()) return usageError(entry.name + ": " + checked);
        }
        // FleetRun refers to the command and the line without owning them; both live in main until
        // runFleet returns. The stations are moved in, so the list read from the file must not be
        // used afterwards.
        FleetRun run{*command,          line,       std::move(*stations.stations),
                     static_cast<int>(*jobs), line.value("output"), format, quiet,
                     stderrTerminal};
        return exitNumber(runFleet(run));
    }
    // Reached only without --stations, where neither option would have any effect.
    if (line.has("jobs") || line.has("output"))
        return usageError("--jobs and --output are for a run over --stations");

    const ConnectionChoice choice =
        connectionFromOptions(line, readFile, windowSettingsPlace().path);
    if (!choice.connection) return usageError(choice.error);
    // The check needs the chosen connection, so it comes after the choice but still before
    // anything is run.
    if (const std::string error = command->check(line, *choice.connection); !error.empty())
        return usageError(error);
    StreamSink stream(stdout);
    Output out(stream, format);
    Diagnostics diag("tarvolin-cli", quiet);
    ProgressBar bar(stderrTerminal && !quiet);
    const ExitCode code =
        runOnStation({*command, line, *choice.connection, out, diag, bar, {}, stdoutTerminal});
    return exitNumber(withOutputChecked(stream, code));
}
