/*
 * Turns raw console text into command lines and answers them one at a time. splitConsoleInput cuts
 * a write into lines; runConsoleCommand takes one line, splits it into a word and the text behind
 * it, and builds the answer from the ConsoleFacts it is given. Nothing is kept between calls, and
 * the one result besides the answer is the log text handed back through the pointer.
 */
#include "sim/console.h"

#include <cstdio>

namespace tarvolin::sim {
namespace {

// The cast to unsigned matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
// count as negative and be trimmed.
std::string_view trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

std::string format(const char* fmt, auto... args) {
    // snprintf cuts longer text to 159 characters and a closing zero.
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

} // namespace

std::vector<std::string> splitConsoleInput(std::string_view data) {
    const std::size_t end = data.find('\0');
    if (end != std::string_view::npos) data = data.substr(0, end);
    std::vector<std::string> lines;
    while (!data.empty()) {
        const std::size_t brk = data.find_first_of("\r\n");
        std::string_view line = trim(data.substr(0, brk));
        if (!line.empty()) lines.emplace_back(line);
        if (brk == std::string_view::npos) break;
        // CR LF needs no case of its own: "a\r\nb" gives "a", then an empty line between CR and LF
        // that is dropped, then "b".
        data.remove_prefix(brk + 1);
    }
    return lines;
}

std::vector<std::string> runConsoleCommand(std::string_view line, const ConsoleFacts& f,
                                           std::string* logText) {
    line = trim(line);
    const std::size_t blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view{} : trim(line.substr(blank));

    if (word == "help") {
        return {"Commands:",
                "  help        this list",
                "  ver         firmware and hardware",
                "  time        station clock (UTC)",
                "  stat        station status",
                "  log <text>  write a line into the log"};
    }
    if (word == "ver") {
        return {"Station " + f.serial, "Firmware " + f.firmware, "Hardware " + f.hardware};
    }
    if (word == "time") return {"Time " + f.date + " " + f.time + " UTC"};
    if (word == "stat") {
        return {format("Uptime %lds", f.uptimeSeconds),
                format("Modules %d  Repeaters %d  Virtual units %d  Radio devices %d", f.modules,
                       f.repeaters, f.virtualUnits, f.radioDevices),
                format("FIFO %d  Log %d  Requests %u", f.fifoFill, f.logPending, f.requests),
                "Update " + f.updateState};
    }
    if (word == "log") {
        if (rest.empty()) return {"log: text missing"};
        // A null pointer is allowed: the text is then dropped and the answer is the same.
        if (logText) *logText = std::string(rest);
        return {"ok"};
    }
    return {"Unknown command: " + std::string(word.substr(0, 40)) + " (try help)"};
}

} // namespace tarvolin::sim
