// The station's command interpreter, reached through file 2: one command per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::sim {

// What the commands report, gathered by the station when a command arrives.
struct ConsoleFacts {
    std::string serial;   // "7.000104711"
    std::string firmware; // "3.18"
    std::string hardware;
    std::string date; // "29.07.2016"
    std::string time; // "14:23:46", UTC
    long uptimeSeconds = 0;
    int modules = 0;
    int repeaters = 0;
    int virtualUnits = 0;
    int radioDevices = 0;
    int fifoFill = 0;
    int logPending = 0;
    unsigned requests = 0;
    std::string updateState; // "idle", "running 40%", ...
};

// Output lines of one command line. Commands: help, ver, time, stat, log <text>; the
// station puts the text of "log" into its log, which the caller does with `logText`.
std::vector<std::string> runConsoleCommand(std::string_view line, const ConsoleFacts& facts,
                                           std::string* logText);

// Command lines of a console write: the text up to the first zero byte, split at CR and LF,
// blanks trimmed, empty lines dropped.
std::vector<std::string> splitConsoleInput(std::string_view data);

} // namespace tarvolin::sim
