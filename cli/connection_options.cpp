#include "cli/connection_options.h"

#include "comm/line_settings.h"
#include "host/ini_file.h"
#include "host/settings_file.h"

#include <array>

namespace tarvolin::cli {

std::optional<uint8_t> parityFromWord(const std::string& word) {
    for (uint8_t i = 0; i < kParityBoxSize; ++i)
        if (word == kParityWords[i]) return i;
    return std::nullopt;
}

std::optional<uint32_t> baudFromText(const std::string& text) {
    const std::optional<long long> baud = parseWhole(text, 1, 0x7FFFFFFF);
    if (!baud) return std::nullopt;
    return static_cast<uint32_t>(*baud);
}

ConnectionChoice connectionFromOptions(const ParsedLine& line, const FileReader& readFile,
                                       const std::string& windowSettingsPath) {
    ConnectionChoice choice;
    static constexpr std::array<const char*, 4> kLines = {"tcp", "rtu", "rtu-tcp", "settings"};
    const char* given = nullptr;
    for (const char* name : kLines) {
        if (!line.has(name)) continue;
        if (given != nullptr || line.options.at(name).size() > 1) {
            choice.error = std::string("give one line: --") + (given ? given : name) + " and --" +
                           name + " both name one";
            return choice;
        }
        given = name;
    }
    const std::string name = given ? given : "";
    if ((line.has("baud") || line.has("parity")) && name != "rtu" && name != "settings" &&
        !name.empty()) {
        choice.error = "--baud and --parity are for a serial line (--rtu)";
        return choice;
    }

    ConnectionSpec connection;
    if (name == "tcp" || name == "rtu-tcp") {
        connection.kind = name == "tcp" ? LineKind::modbusTcp : LineKind::rtuOverTcp;
        connection.address = line.value(name);
        if (connection.address.empty()) {
            choice.error = "--" + name + " needs an address";
            return choice;
        }
        if (connection.kind == LineKind::rtuOverTcp && connection.address.find(':') == std::string::npos) {
            choice.error = "--rtu-tcp needs HOST:PORT: a serial device server has no standard port";
            return choice;
        }
    } else if (name == "rtu") {
        connection.kind = LineKind::rtu;
        connection.address = line.value(name);
    } else {
        const std::string path = name == "settings" ? line.value("settings") : windowSettingsPath;
        const std::optional<std::string> text = path.empty() ? std::nullopt : readFile(path);
        if (!text) {
            choice.error = name == "settings"
                               ? "cannot read the settings file '" + path + "'"
                               : "no line given: --tcp, --rtu, --rtu-tcp, --settings or --stations "
                                 "(the window's settings file '" + path + "' cannot be read)";
            return choice;
        }
        connection = connectionFromSettings(readConnectionSettings(IniDocument::parse(*text)));
        if (connection.address.empty()) {
            choice.error = "the settings file '" + path + "' names no address for its line";
            return choice;
        }
    }
    if (line.has("baud")) {
        const std::optional<uint32_t> baud = baudFromText(line.value("baud"));
        if (!baud) {
            choice.error = "--baud '" + line.value("baud") + "' is no rate";
            return choice;
        }
        connection.baud = *baud;
    }
    if (line.has("parity")) {
        const std::optional<uint8_t> parity = parityFromWord(line.value("parity"));
        if (!parity) {
            choice.error = "--parity '" + line.value("parity") + "' is none of none, odd, even, 2stop";
            return choice;
        }
        connection.parity = *parity;
    }
    std::string error;
    const std::optional<long long> unit = intOption(line, "unit", 1, 247, connection.unit, error);
    if (!unit) {
        choice.error = error;
        return choice;
    }
    connection.unit = static_cast<int>(*unit);
    if (line.has("klp4")) connection.klp4 = true;
    choice.connection = connection;
    return choice;
}

} // namespace tarvolin::cli
