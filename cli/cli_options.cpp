#include "cli/cli_options.h"

#include <charconv>

namespace tarvolin::cli {

const std::vector<OptionDef> kOptionTable = {
    // The line
    {"tcp", "HOST[:PORT]", "Modbus TCP to HOST, port 502 unless given"},
    {"rtu", "DEVICE", "Modbus RTU on the serial port DEVICE (ttyUSB0, /dev/serial/by-id/...)"},
    {"baud", "N", "the serial line's rate (19200)"},
    {"parity", "none|odd|even|2stop", "the serial line's parity (none)"},
    {"rtu-tcp", "HOST:PORT", "Modbus RTU frames over TCP to a serial device server"},
    {"unit", "N", "the station's unit address, 1-247 (1)"},
    {"settings", "FILE", "the line from a settings file (default: the window's own)"},
    {"klp4", nullptr, "the map of a station with KLP4 (100 modules, module directory)"},
    // Many stations
    {"stations", "FILE", "run over every station of a CSV file: name,transport,address,unit,baud,parity"},
    {"jobs", "N", "stations at a time, one per serial port (4); scan: addresses probed at once (8)"},
    {"output", "DIR", "each station's output into DIR/NAME.EXT (default: JSON lines on stdout)"},
    // Output
    {"format", "table|csv|json", "how data is written (table; json: one object a line)"},
    {"quiet", nullptr, "no progress, only errors on stderr"},
    // Maps and rows
    {"map", "data1|virtual", "the map the rows are of (data1)"},
    {"virtual-unit", "N", "the unit of the virtual module the Virtual map is read from (2)"},
    {"count", "N", "read N times (1; 0: until interrupted)"},
    {"read-across", "N|always", "device: undefined registers a request may read over (0)"},
    {"interval", "MS", "between reads (read: 1000; log, fifo: 500)"},
    // Snapshots
    {"yes", nullptr, "restore: write what the list shows"},
    {"include-clock", nullptr, "restore: the clock and update registers as well"},
    {"other-station", nullptr, "restore: onto a station other than the snapshot's"},
    {"with-virtual", nullptr, "snapshot save and compare: the Virtual map as well"},
    // Services
    {"wait", "MS", "console: how long the reply may stay quiet before it is over (1500)"},
    {"follow", nullptr, "log, fifo: go on reading until interrupted"},
    {"command", "NAME", "remote: INF, NVR, NVW, DBR, AUT, VER, OPR, DATA, FUREM, AUX1, AUX2"},
    {"type", "N", "remote: the device type"},
    {"serial", "N", "remote: the device's serial number"},
    {"byte", "V", "remote: the byte parameter (0)"},
    {"word", "V", "remote: the word parameter (0)"},
    {"byte-hex", nullptr, "remote: the byte parameter is hexadecimal"},
    {"word-hex", nullptr, "remote: the word parameter is hexadecimal"},
    {"broadcast", nullptr, "remote: to every device (ID FF FF FF FF)"},
    {"hexdump", nullptr, "remote: answers as bytes, not decoded"},
    // Checks and reports
    {"junit", "FILE", "check: the results as JUnit XML into FILE"},
    {"json", "FILE", "check: the results as JSON into FILE"},
    {"check", "FILE", "report: run this check file and put its results in the report"},
    {"reference", "FILE", "report: mark the values that differ from this snapshot"},
    {"technician", "NAME", "report: who serviced the station (default: the settings file's)"},
    {"log-file", "FILE", "report: the session log of the visit from FILE"},
    // Field kit
    {"rates", "LIST", "scan: the rates to try, e.g. 19200,9600"},
    {"parities", "LIST", "scan: the parities to try, e.g. even,none"},
    {"units", "LIST", "scan: the unit ids to probe, e.g. 1-10,247"},
    {"mode", "find|sweep", "scan: stop at the first station found, or try every unit"},
    {"latency", "MS", "scan: the device's answer latency (50)"},
    {"range", "A.B.C.D-E[:PORT]", "scan: a range of TCP addresses, the last octet running: 10.0.0.1-40"},
    {"gap-tolerance", "MS", "listen: silence on top of 3.5 characters before a frame ends (20)"},
    {"seconds", "N", "listen: stop after N seconds (0: until interrupted)"},
    // The program
    {"help", nullptr, "this text, or a command's"},
    {"version", nullptr, "the program's version"},
};

const OptionDef* findOption(std::string_view name) {
    for (const OptionDef& def : kOptionTable)
        if (name == def.name) return &def;
    return nullptr;
}

std::string ParsedLine::value(const std::string& name, const std::string& fallback) const {
    const auto it = options.find(name);
    return it == options.end() || it->second.empty() ? fallback : it->second.back();
}

ParseOutcome parseArguments(const std::vector<std::string>& args) {
    ParseOutcome outcome;
    ParsedLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            if (word == "-h") {
                line.options["help"].push_back({});
                continue;
            }
            if (word.rfind("--", 0) != 0) {
                outcome.error = "unknown option '" + word + "'";
                return outcome;
            }
            std::string name = word.substr(2);
            std::optional<std::string> value;
            const std::size_t equals = name.find('=');
            if (equals != std::string::npos) {
                value = name.substr(equals + 1);
                name.resize(equals);
            }
            const OptionDef* def = findOption(name);
            if (def == nullptr) {
                outcome.error = "unknown option '--" + name + "'";
                return outcome;
            }
            if (def->value == nullptr) {
                if (value) {
                    outcome.error = "option '--" + name + "' takes no value";
                    return outcome;
                }
                line.options[name].push_back({});
                continue;
            }
            if (!value) {
                if (i + 1 >= args.size()) {
                    outcome.error = "option '--" + name + "' needs " + def->value;
                    return outcome;
                }
                value = args[++i];
            }
            line.options[name].push_back(*value);
            continue;
        }
        if (line.command.empty()) line.command = word;
        else line.args.push_back(word);
    }
    outcome.line = std::move(line);
    return outcome;
}

std::optional<long long> parseWhole(std::string_view text, long long low, long long high) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text[0] == '-' ||
        text[0] == '+' || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<long long> intOption(const ParsedLine& line, const std::string& name, long long low,
                                   long long high, long long fallback, std::string& error) {
    if (!line.has(name)) return fallback;
    const std::string text = line.value(name);
    const std::optional<long long> value = parseWhole(text, low, high);
    if (!value)
        error = "--" + name + " '" + text + "' is not a whole number from " +
                std::to_string(low) + " to " + std::to_string(high);
    return value;
}

} // namespace tarvolin::cli
