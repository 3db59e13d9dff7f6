// The window program's own command-line options, handled before the application object is
// made, so that they need no display: --version and --help. Everything else on the command
// line is left to Qt (-platform, -style, -display …), which ignores what it does not know.
#pragma once

#include <string>
#include <vector>

namespace tarvolin {

enum class StartAction { RunWindow, PrintVersion, PrintHelp };

// The first of --version (-v) and --help (-h) decides; none of them: the window runs. Options
// after "--" are not looked at.
StartAction startActionFor(const std::vector<std::string>& args);

// "tarvolin 1.0.0.1": the program's name and the version compiled in from CMake.
std::string versionText();

std::string usageText();

} // namespace tarvolin
