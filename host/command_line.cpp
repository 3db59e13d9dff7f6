/*
 * Decides from the argument strings alone whether the program prints its version, prints its help
 * or opens its window, and builds the two texts to print; the printing itself is left to the
 * caller.
 */
#include "host/command_line.h"

#include "host/version.h"

namespace tarvolin {

StartAction startActionFor(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") break;
        // Returning at the first match lets the order decide: "-h -v" gives the help, while "--
        // -v" opens the window.
        if (arg == "--version" || arg == "-v") return StartAction::PrintVersion;
        if (arg == "--help" || arg == "-h") return StartAction::PrintHelp;
    }
    return StartAction::RunWindow;
}

std::string versionText() {
    // The macro must be a string literal, as it is joined to its neighbours by literal
    // concatenation.
    return "tarvolin " TARVOLIN_VERSION_TEXT "\n";
}

std::string usageText() {
    return "Usage: tarvolin [--version | --help] [Qt options]\n"
           "Service tool for radio receiving stations: polls, edits and services a station\n"
           "over Modbus RTU (serial line) or Modbus TCP, always as the Modbus master.\n"
           "\n"
           "  --version, -v   print the program's version and stop\n"
           "  --help, -h      this text\n"
           "\n"
           "Qt's own options such as -platform NAME and -style NAME are passed to Qt.\n"
           "The connection settings are kept in tarvolin.ini beside the program when that\n"
           "folder can be written or such a file there can be written, else in\n"
           "$XDG_CONFIG_HOME/tarvolin/tarvolin.ini (default ~/.config/tarvolin/).\n"
           "See tarvolin(1).\n";
}

} // namespace tarvolin
