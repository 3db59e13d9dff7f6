// Which line a command works on: named by --tcp, --rtu (with --baud and --parity) or
// --rtu-tcp, taken from a settings file (--settings), or from the window's own settings file
// when nothing is given; --unit and --klp4 apply to any of them. Pure but for the reader of
// files it is handed.
#pragma once

#include "cli/cli_options.h"
#include "station/connection_spec.h"

#include <functional>
#include <optional>
#include <string>

namespace tarvolin::cli {

// The contents of a file, nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

struct ConnectionChoice {
    std::optional<ConnectionSpec> connection;
    std::string error; // a usage error
};

// `windowSettingsPath`: where the window keeps its settings (host/settings_place.h).
ConnectionChoice connectionFromOptions(const ParsedLine& line, const FileReader& readFile,
                                       const std::string& windowSettingsPath);

// "none", "odd", "even", "2stop" into the parity box's index.
std::optional<uint8_t> parityFromWord(const std::string& word);

// A serial line's rate: 1 to 2^31 - 1 baud, digits only.
std::optional<uint32_t> baudFromText(const std::string& text);

} // namespace tarvolin::cli
