// The commands of tarvolin-cli: their words, what --help says of each, the options each takes,
// and the function that runs it. One table, so that --help, the checks of the command line,
// the fleet run and the manual pages cannot disagree.
#pragma once

#include "cli/command_context.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::cli {

// What a command checks of its words before any line is opened: a usage error, or empty.
using CommandCheck = std::string (*)(const ParsedLine& line, const ConnectionSpec& connection);
using CommandRun = ExitCode (*)(CommandContext& context);

struct CommandDef {
    const char* name;
    const char* synopsis; // after the program's name
    const char* summary;  // the line of --help
    std::vector<const char*> options; // its own, beside the line's and the output's
    bool onStation;       // opened on the station's line (and may run over a fleet)
    CommandCheck check;
    CommandRun run;
};

const std::vector<CommandDef>& commandTable();
const CommandDef* findCommand(std::string_view name);

// Options every command on a station takes: the line, the fleet, the output.
extern const std::vector<const char*> kStationOptions;

// The text of --help, and of COMMAND --help.
std::string programUsage();
std::string commandUsage(const CommandDef& command);

// A usage error for an option the command does not take; empty when all are its own.
std::string foreignOption(const CommandDef& command, const ParsedLine& line);

// The commands, each in a file of its own under commands/.
namespace commands {
std::string checkRead(const ParsedLine&, const ConnectionSpec&);
ExitCode read(CommandContext&);
std::string checkDevice(const ParsedLine&, const ConnectionSpec&);
ExitCode device(CommandContext&);
std::string checkWrite(const ParsedLine&, const ConnectionSpec&);
ExitCode write(CommandContext&);
std::string checkSnapshot(const ParsedLine&, const ConnectionSpec&);
ExitCode snapshot(CommandContext&);
std::string checkDownload(const ParsedLine&, const ConnectionSpec&);
ExitCode download(CommandContext&);
std::string checkConsole(const ParsedLine&, const ConnectionSpec&);
ExitCode console(CommandContext&);
ExitCode log(CommandContext&);
ExitCode fifo(CommandContext&);
std::string checkRemote(const ParsedLine&, const ConnectionSpec&);
ExitCode remote(CommandContext&);
ExitCode settime(CommandContext&);
ExitCode update(CommandContext&);
std::string checkScan(const ParsedLine&, const ConnectionSpec&);
ExitCode scan(CommandContext&);
std::string checkListen(const ParsedLine&, const ConnectionSpec&);
ExitCode listen(CommandContext&);
std::string checkCheck(const ParsedLine&, const ConnectionSpec&);
ExitCode check(CommandContext&);
std::string checkReport(const ParsedLine&, const ConnectionSpec&);
ExitCode report(CommandContext&);
// No words after the command.
std::string noArguments(const ParsedLine&, const ConnectionSpec&);
} // namespace commands

} // namespace tarvolin::cli
