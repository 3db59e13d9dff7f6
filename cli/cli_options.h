// tarvolin-cli's command line: a command word, its arguments, and options in the GNU style
// ("--name value" or "--name=value", anywhere after the program's name; "--" ends them). Which
// options there are is one table; which a command takes is the command's own list
// (command_table.h). Pure: nothing is opened or looked up here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::cli {

struct OptionDef {
    const char* name;  // without the dashes
    const char* value; // the value's name in the usage text; nullptr for a flag
    const char* help;
};

// Every option of every command, in the order the usage texts list them.
extern const std::vector<OptionDef> kOptionTable;
const OptionDef* findOption(std::string_view name);

struct ParsedLine {
    std::string command;             // empty for --help and --version alone
    std::vector<std::string> args;   // the words after the command that are no options
    // Each option given, with its values in order ("" for a flag).
    std::map<std::string, std::vector<std::string>> options;

    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The last value given, or `fallback`.
    std::string value(const std::string& name, const std::string& fallback = {}) const;
};

struct ParseOutcome {
    std::optional<ParsedLine> line;
    std::string error; // the usage error, naming the word
};

ParseOutcome parseArguments(const std::vector<std::string>& args);

// A whole number of the option within [low, high]: `fallback` when the option is not given,
// nothing with `error` set when its value is no such number.
std::optional<long long> intOption(const ParsedLine& line, const std::string& name, long long low,
                                   long long high, long long fallback, std::string& error);

// A whole decimal number within [low, high] (no sign, no blanks); nothing otherwise.
std::optional<long long> parseWhole(std::string_view text, long long low, long long high);

} // namespace tarvolin::cli
