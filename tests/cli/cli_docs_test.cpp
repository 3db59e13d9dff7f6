// The command line's manual pages and its bash completion against the tables the program runs
// on: a command or an option added to command_table.cpp or cli_options.cpp without its page,
// its line in tarvolin-cli(1) or its completion fails here. The pages are read as written in
// the source tree (packaging/*.1.in), escapes and font changes taken out.
#include "cli/cli_options.h"
#include "cli/command_table.h"
#include "cli/output_format.h"
#include "comm/line_settings.h"
#include "services/remote_command.h"
#include "station/station_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tarvolin;
using namespace tarvolin::cli;

namespace {

// TARVOLIN_SOURCE_DIR has to be defined by the build as a string; the files read below are named
// relative to this folder.
const std::string kPackaging = std::string(TARVOLIN_SOURCE_DIR) + "/packaging/";

std::optional<std::string> readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A page's text as man shows it, near enough to find words in: comment lines dropped, escapes
// resolved (\- is a dash, \(dq a quote), font changes and zero-width marks gone. Requests
// (.B, .TP, ...) stay at the start of their lines.
std::string plainText(const std::string& page) {
    std::string out;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        // Dropped while the line is still raw, since the mark .\" would no longer be recognisable
        // once its escape is taken out.
        if (line.rfind(".\\\"", 0) == 0) continue;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                out += line[i];
                continue;
            }
            const char next = line[++i];
            if (next == '-' || next == ' ') {
                out += next;
            } else if (next == 'e') {
                out += '\\';
            } else if (next == 'f') {
                // i stands on the f and has to end on the last character of the font name, as the
                // loop then steps on. \fB takes one more character, \f(CW three.
                if (i + 1 < line.size() && line[i + 1] == '(') i += 3;
                else ++i;
            } else if (next == '(' && i + 2 < line.size()) {
                // Two characters name the glyph. One not known here becomes ?, which is no word
                // character, so a search still sees a word boundary there.
                const std::string glyph = line.substr(i + 1, 2);
                out += glyph == "dq" ? "\"" : glyph == "aq" ? "'" : "?";
                i += 2;
            } // \& and \% print nothing
        }
        out += '\n';
    }
    return out;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of each section, by its heading (".SH NAME", ".SH \"THE LINE\"").
std::map<std::string, std::vector<std::string>> sections(const std::string& plain) {
    std::map<std::string, std::vector<std::string>> out;
    std::string current;
    for (const std::string& line : linesOf(plain)) {
        if (line.rfind(".SH ", 0) == 0) {
            // The key is the heading without its request and quotes, so .SH "EXIT STATUS" is found
            // as EXIT STATUS.
            current = line.substr(4);
            current.erase(std::remove(current.begin(), current.end(), '"'), current.end());
            // Indexing alone creates the entry, so a heading with no lines under it still counts
            // as present.
            out[current];
            continue;
        }
        // Lines ahead of the first heading, such as .TH, belong to no section and are left out; a
        // heading that comes twice adds to the same entry.
        if (!current.empty()) out[current].push_back(line);
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The dash counts as part of a word, which is what keeps one option from being found inside a
// longer one. isalnum is undefined for negative values other than EOF, so a char with its high bit
// set has to be cast first.
bool wordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

// `word` standing on its own in `text`: "--rtu" is not found in "--rtu-tcp".
bool hasWord(const std::string& text, const std::string& word) {
    // A hit inside a longer word does not end the search: in "--rtu-tcp --rtu" the first place
    // fails at its end and the second is found.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !wordChar(text[at - 1])) && (end == text.size() || !wordChar(text[end])))
            return true;
    }
    return false;
}

// A reference to a manual page, "tarvolin-cli-read(1)", as .BR writes it or in running text.
bool refersTo(const std::string& text, const std::string& page) {
    // The section has to follow the name at once, so a search for tarvolin-cli does not take
    // tarvolin-cli-read (1) for it.
    for (const std::string& form : {page + " (1)", page + "(1)"})
        for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1))
            if (at == 0 || !wordChar(text[at - 1])) return true;
    return false;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What a command takes, as foreignOption decides it.
std::set<std::string> optionsTaken(const CommandDef& command) {
    std::set<std::string> taken(command.options.begin(), command.options.end());
    if (command.onStation) taken.insert(kStationOptions.begin(), kStationOptions.end());
    taken.insert("help");
    return taken;
}

std::set<std::string> wordsOf(const std::string& list) {
    std::set<std::string> words;
    std::istringstream in(list);
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

// The program's tables hold bare names and the script holds them with their dashes; this brings
// the former to the latter's form.
std::set<std::string> dashed(const std::set<std::string>& names) {
    std::set<std::string> out;
    for (const std::string& name : names) out.insert("--" + name);
    return out;
}

// The completion script's lists: its variables, each command's options (with the station's
// options put in) and each option's value words.
struct Completion {
    std::string text;
    std::map<std::string, std::string> variables; // _tarvolin_cli_<name>="..."
    std::map<std::string, std::set<std::string>> commandOptions;
    // Keyed with the dashes, as in --format, while commandOptions is keyed by the bare command
    // name. The words keep the script's order, because some are compared in order with the
    // program's tables.
    std::map<std::string, std::vector<std::string>> valueWords;
};

std::optional<Completion> readCompletion() {
    const std::optional<std::string> text = readText(kPackaging + "tarvolin-cli.bash");
    if (!text) return std::nullopt;
    Completion c;
    c.text = *text;
    // Both patterns have to match a whole line, so the script's lists must stay on one line each:
    // a variable from the line's start to its closing quote, a case branch up to its ;;. The
    // branch pattern takes leading dashes too, so commands and options come through the same one.
    const std::regex variable(R"re(^_tarvolin_cli_([a-z]+)="([^"]*)"$)re");
    const std::regex item(R"re(^\s*(-*[a-z0-9-]+)\) echo "([^"]*)" ;;$)re");
    std::smatch m;
    for (const std::string& line : linesOf(c.text)) {
        if (std::regex_match(line, m, variable)) {
            c.variables[m[1]] = m[2];
        } else if (std::regex_match(line, m, item)) {
            std::string list = m[2];
            const std::string station = "$_tarvolin_cli_station";
            // The station list is put in from what has been read so far, so the script has to
            // assign that variable above the branches that use it.
            if (const std::size_t at = list.find(station); at != std::string::npos)
                list.replace(at, station.size(), c.variables["station"]);
            const std::string key = m[1];
            if (key.rfind("--", 0) == 0) {
                std::istringstream in(list);
                for (std::string word; in >> word;) c.valueWords[key].push_back(word);
            } else {
                c.commandOptions[key] = wordsOf(list);
            }
        }
    }
    return c;
}

TEST(CliManualPages, EachCommandHasAPageNamingItAndEveryOptionItTakes) {
    ASSERT_FALSE(commandTable().empty());
    for (const CommandDef& command : commandTable()) {
        const std::string page = std::string("tarvolin-cli-") + command.name;
        const std::optional<std::string> source = readText(kPackaging + page + ".1.in");
        // A missing page ends the test, as the checks that follow have no text to look at.
        ASSERT_TRUE(source) << "no manual page packaging/" << page << ".1.in for " << command.name;
        const std::string plain = plainText(*source);
        const auto parts = sections(plain);

        // For read this looks for .TH TARVOLIN-CLI-READ 1 and a blank. It works on the plain text,
        // where an escaped dash in the title is already a dash.
        EXPECT_NE(plain.find(".TH " + upper(page) + " 1 "), std::string::npos) << page;
        ASSERT_TRUE(parts.count("NAME")) << page;
        const std::vector<std::string>& name = parts.at("NAME");
        ASSERT_FALSE(name.empty()) << page;
        EXPECT_EQ(name.front().rfind(page + " - ", 0), 0u) << page << ": " << name.front();
        ASSERT_TRUE(parts.count("SYNOPSIS")) << page;
        EXPECT_TRUE(hasWord(joined(parts.at("SYNOPSIS")), std::string("tarvolin-cli ") + command.name))
            << page;
        for (const char* section : {"DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
            EXPECT_TRUE(parts.count(section)) << page << " has no " << section;

        // Looked for in the whole page, so an option may be described outside OPTIONS.
        for (const std::string& option : optionsTaken(command))
            EXPECT_TRUE(hasWord(plain, "--" + option)) << page << " does not mention --" << option;
        if (parts.count("SEE ALSO")) {
            EXPECT_TRUE(refersTo(joined(parts.at("SEE ALSO")), "tarvolin-cli")) << page;
        }
        EXPECT_TRUE(hasWord(joined(parts.at("EXAMPLES")), std::string("tarvolin-cli ") + command.name))
            << page << ": no example runs the command";
    }
}

TEST(CliManualPages, TheProgramsPageListsEveryCommandAndTheLineFleetAndOutputOptions) {
    const std::optional<std::string> source = readText(kPackaging + "tarvolin-cli.1.in");
    ASSERT_TRUE(source);
    const std::string plain = plainText(*source);
    const auto parts = sections(plain);
    ASSERT_TRUE(parts.count("COMMANDS"));
    ASSERT_TRUE(parts.count("SEE ALSO"));
    ASSERT_TRUE(parts.count("EXIT STATUS"));

    // A command's entry is a .TP whose tag begins with its name.
    std::set<std::string> listed;
    const std::vector<std::string>& commands = parts.at("COMMANDS");
    // Stops one line early, because a tag is on the line after its .TP. For .B read the first word
    // is the request and the second the name; a name that runs up to a quote, as in read", is cut
    // at it.
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        if (commands[i] != ".TP") continue;
        std::istringstream tag(commands[i + 1]);
        std::string word;
        tag >> word;
        if (!word.empty() && word[0] == '.') tag >> word;
        listed.insert(word.substr(0, word.find('"')));
    }
    const std::string seeAlso = joined(parts.at("SEE ALSO"));
    for (const CommandDef& command : commandTable()) {
        EXPECT_TRUE(listed.count(command.name)) << "COMMANDS has no entry for " << command.name;
        EXPECT_TRUE(refersTo(seeAlso, std::string("tarvolin-cli-") + command.name)) << command.name;
    }

    for (const char* option : kStationOptions)
        EXPECT_TRUE(hasWord(plain, std::string("--") + option)) << "--" << option;
    EXPECT_TRUE(hasWord(plain, "--version"));

    // Each exit status the program has, with a paragraph of its own.
    const std::string exits = joined(parts.at("EXIT STATUS"));
    // Written out by hand, so a new exit code has to be added here to be checked. The line break
    // after the number keeps 1 from being found at the start of a longer number.
    for (ExitCode code : {ExitCode::ok, ExitCode::differences, ExitCode::usage,
                          ExitCode::noConnection, ExitCode::deviceError, ExitCode::interrupted,
                          ExitCode::terminated})
        EXPECT_NE(exits.find(".TP\n.B " + std::to_string(exitNumber(code)) + "\n"), std::string::npos)
            << "exit status " << exitNumber(code);
}

TEST(CliCompletion, OffersEachCommandWithExactlyTheOptionsItTakes) {
    std::optional<Completion> completion = readCompletion();
    ASSERT_TRUE(completion) << "no packaging/tarvolin-cli.bash";
    const std::set<std::string> commands = wordsOf(completion->variables["commands"]);
    for (const CommandDef& command : commandTable()) {
        EXPECT_TRUE(commands.count(command.name)) << command.name << " is not completed";
        const auto options = completion->commandOptions.find(command.name);
        ASSERT_NE(options, completion->commandOptions.end()) << "no options for " << command.name;
        // Compared as whole sets, so an option the script offers beyond those the command takes
        // fails as well as one it leaves out; the order in the script is free.
        EXPECT_EQ(options->second, dashed(optionsTaken(command))) << command.name;
    }

    // The word after an option with a value is never taken for the command.
    std::set<std::string> valued;
    for (const OptionDef& option : kOptionTable) {
        if (option.value) valued.insert(option.name);
        EXPECT_TRUE(hasWord(completion->text, std::string("--") + option.name))
            << "--" << option.name << " is not completed";
    }
    EXPECT_EQ(wordsOf(completion->variables["valued"]), dashed(valued));
}

TEST(CliCompletion, ValueWordsAreTheOnesTheProgramTakes) {
    std::optional<Completion> completion = readCompletion();
    ASSERT_TRUE(completion);
    auto& words = completion->valueWords;

    // Indexing a missing option creates an empty list, and the loop over it would pass without
    // checking a word, so emptiness has to fail first.
    ASSERT_FALSE(words["--format"].empty());
    for (const std::string& word : words["--format"]) {
        Format format = Format::table;
        EXPECT_TRUE(formatFromWord(word, format)) << "--format " << word;
    }
    ASSERT_FALSE(words["--map"].empty());
    for (const std::string& word : words["--map"]) {
        GroupKind grid = GroupKind::Main;
        EXPECT_TRUE(gridFromWord(word, grid)) << "--map " << word;
    }
    // Parities and remote commands have to match the program's tables word for word and in order.
    // For --format and --map it is enough that each offered word is accepted.
    const std::vector<std::string> parities(std::begin(kParityWords), std::end(kParityWords));
    EXPECT_EQ(words["--parity"], parities);
    EXPECT_EQ(words["--parities"], parities);
    std::vector<std::string> remote;
    for (const RemoteCommandItem& item : kRemoteCommands) remote.push_back(item.name);
    EXPECT_EQ(words["--command"], remote);
}

} // namespace
