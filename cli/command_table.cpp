#include "cli/command_table.h"

#include <algorithm>

namespace tarvolin::cli {

const std::vector<const char*> kStationOptions = {
    "tcp", "rtu", "baud", "parity", "rtu-tcp", "unit", "settings", "klp4",
    "stations", "jobs", "output", "format", "quiet", "help",
};

const std::vector<CommandDef>& commandTable() {
    using namespace commands;
    static const std::vector<CommandDef> table = {
        {"read", "read [ROWS...]", "typed values of the Data 1 or Virtual map, by address, range or name",
         {"map", "virtual-unit", "count", "interval"}, true, checkRead, read},
        {"device", "device MAP [ROWS...]",
         "a third-party device on the line read by its register map, by row name",
         {"count", "interval", "read-across"}, true, checkDevice, device},
        {"write", "write ROW=VALUE...", "write rows through the grid's entry rules, read back, one line each",
         {"map", "virtual-unit"}, true, checkWrite, write},
        {"snapshot", "snapshot save|compare|restore FILE",
         "save the maps to a snapshot, compare the station with one, restore its writable values",
         {"with-virtual", "virtual-unit", "yes", "include-clock", "other-station"}, true,
         checkSnapshot, snapshot},
        {"download", "download FILE", "download a firmware or profile file",
         {}, true, checkDownload, download},
        {"console", "console TEXT...", "send a line to the station's console and show its reply",
         {"wait"}, true, checkConsole, console},
        {"log", "log", "the station's log; with --follow until interrupted",
         {"follow", "interval"}, true, noArguments, log},
        {"fifo", "fifo", "the radio FIFO; with --follow until interrupted",
         {"follow", "interval"}, true, noArguments, fifo},
        {"remote", "remote --command NAME [--type N --serial N | --broadcast]",
         "send a remote command to a device of the radio network and decode its answers",
         {"command", "type", "serial", "byte", "word", "byte-hex", "word-hex", "broadcast",
          "hexdump"},
         true, checkRemote, remote},
        {"settime", "settime", "set the station's clock from this computer's", {}, true,
         noArguments, settime},
        {"update", "update", "start the station's update (register 70)", {}, true, noArguments,
         update},
        {"scan", "scan (--rtu DEVICE | --tcp HOST | --range A.B.C.D-E | --rtu-tcp HOST:PORT)",
         "find the devices on a line whose settings nobody wrote down",
         {"rtu", "tcp", "rtu-tcp", "rates", "parities", "units", "mode", "latency", "range",
          "jobs", "format", "quiet", "help"},
         false, checkScan, scan},
        {"listen", "listen --rtu DEVICE [--baud N --parity P]",
         "hear another master's conversation on a serial line without a word",
         {"rtu", "baud", "parity", "gap-tolerance", "seconds", "format", "quiet", "help"}, false,
         checkListen, listen},
        {"check", "check FILE", "run a check file's steps; results as JUnit XML or JSON",
         {"junit", "json", "map", "virtual-unit"}, true, checkCheck, check},
        {"report", "report FILE", "write a service report, FILE.html and FILE.pdf",
         {"check", "reference", "technician", "log-file", "with-virtual", "virtual-unit"}, true,
         checkReport, report},
    };
    return table;
}

const CommandDef* findCommand(std::string_view name) {
    for (const CommandDef& command : commandTable())
        if (name == command.name) return &command;
    return nullptr;
}

namespace {

bool takes(const CommandDef& command, const std::string& option) {
    const auto has = [&](const std::vector<const char*>& list) {
        return std::any_of(list.begin(), list.end(),
                           [&](const char* name) { return option == name; });
    };
    return has(command.options) || (command.onStation && has(kStationOptions)) ||
           option == "help";
}

void appendOption(std::string& text, const char* name) {
    const OptionDef* def = findOption(name);
    if (!def) return;
    std::string head = std::string("  --") + def->name;
    if (def->value) head += std::string(" ") + def->value;
    if (head.size() < 30) head.append(30 - head.size(), ' ');
    else head += "  ";
    text += head + def->help + "\n";
}

} // namespace

std::string foreignOption(const CommandDef& command, const ParsedLine& line) {
    for (const auto& [name, values] : line.options)
        if (!takes(command, name)) return std::string(command.name) + " takes no --" + name;
    return {};
}

std::string programUsage() {
    std::string text = "Usage: tarvolin-cli COMMAND [ARGS...] [OPTIONS]\n"
                       "Service a radio receiving station from the shell.\n\nCommands:\n";
    for (const CommandDef& command : commandTable()) {
        std::string head = std::string("  ") + command.name;
        head.append(head.size() < 12 ? 12 - head.size() : 1, ' ');
        text += head + command.summary + "\n";
    }
    text += "\nThe line:\n";
    for (const char* name : {"tcp", "rtu", "baud", "parity", "rtu-tcp", "unit", "settings", "klp4"})
        appendOption(text, name);
    text += "\nMany stations:\n";
    for (const char* name : {"stations", "jobs", "output"}) appendOption(text, name);
    text += "\nOutput:\n";
    for (const char* name : {"format", "quiet"}) appendOption(text, name);
    text += "\n'tarvolin-cli COMMAND --help' tells a command's options; man tarvolin-cli-COMMAND.\n"
            "Exit status: 0 done, 1 differences or a failed check, 2 usage, 3 no connection,\n"
            "4 the device answered with errors or did not answer; 130 and 143 after SIGINT and\n"
            "SIGTERM, 141 when standard output's reader went away.\n";
    return text;
}

std::string commandUsage(const CommandDef& command) {
    std::string text = std::string("Usage: tarvolin-cli ") + command.synopsis + " [OPTIONS]\n" +
                       command.summary + ".\n";
    if (!command.options.empty()) {
        text += "\nOptions:\n";
        for (const char* name : command.options) appendOption(text, name);
    }
    if (command.onStation)
        text += "\nThe line, many stations and the output: see 'tarvolin-cli --help'.\n";
    return text;
}

} // namespace tarvolin::cli
