/*
 * Keeps a settings text as a list of raw lines and works out what a line means whenever it is
 * asked, so that untouched lines come back as they were. Lookup and change both walk the lines
 * from the top through the same classifier, tracking whether the current section is the wanted
 * one. A change replaces or inserts a whole line in memory; the caller gets the new text by
 * serialising afterwards.
 */
#include "host/ini_file.h"

#include <algorithm>

namespace tarvolin {

namespace {

// A byte order mark before the first line would hide its "[" from classify, and the keys of that
// section would not be found.
constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

// Both views point into the document's lines_, so an Entry must not be used once its line is
// replaced or the list has grown.
struct IniDocument::Entry {
    enum Kind { Other, Section, Key } kind = Other;
    std::string_view name;  // section or key name
    std::string_view value; // key value, trimmed
};

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument doc;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        doc.lines_.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (!doc.lines_.empty() && !doc.lines_.front().empty() && doc.lines_.front().back() == '\r')
        doc.crlf_ = true;
    return doc;
}

IniDocument::Entry IniDocument::classify(std::size_t index) const {
    std::string_view line = lines_[index];
    if (index == 0 && line.substr(0, utf8Bom.size()) == utf8Bom) line.remove_prefix(utf8Bom.size());
    line = trim(line);
    Entry e;
    if (line.empty() || line.front() == ';' || line.front() == '#') return e;
    if (line.front() == '[') {
        const std::size_t close = line.find(']');
        e.kind = Entry::Section;
        // In "[Config]" the bracket closes at 7, so the name is the 6 characters after the opening
        // one. Without a closing bracket npos takes the rest of the line.
        e.name = trim(line.substr(1, close == std::string_view::npos ? close : close - 1));
        return e;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return e;
    e.kind = Entry::Key;
    e.name = trim(line.substr(0, eq));
    e.value = trim(line.substr(eq + 1));
    return e;
}

std::optional<std::string> IniDocument::value(std::string_view section,
                                              std::string_view key) const {
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Entry e = classify(i);
        if (e.kind == Entry::Section)
            inSection = sameName(e.name, section);
        else if (e.kind == Entry::Key && inSection && sameName(e.name, key))
            return std::string(unquote(e.value));
    }
    return std::nullopt;
}

void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    // A line break kept here would make the rest of the value a line of its own at the next parse.
    for (char c : value) line += (c == '\n' || c == '\r') ? ' ' : c;
    if (crlf_) line += '\r';

    bool inSection = false;
    std::size_t sectionEnd = 0; // insertion point after the first block of the section
    bool sectionFound = false;
    bool firstBlock = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Entry e = classify(i);
        if (e.kind == Entry::Section) {
            inSection = sameName(e.name, section);
            firstBlock = inSection && !sectionFound;
            if (firstBlock) {
                sectionFound = true;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection) continue;
        if (e.kind == Entry::Key && sameName(e.name, key)) {
            lines_[i] = line;
            return;
        }
        // Blank lines do not move the insertion point, so a new key lands above the gap before the
        // next section: with the header at 0, a key at 1 and a blank line at 2, it goes in at 2.
        if (firstBlock && !trim(lines_[i]).empty()) sectionEnd = i + 1;
    }
    if (sectionFound) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(sectionEnd), line);
        return;
    }
    std::string header = "[" + std::string(section) + "]";
    if (crlf_) header += '\r';
    lines_.push_back(header);
    lines_.push_back(line);
}

// A text whose last line had no line feed gains one here.
std::string IniDocument::serialise() const {
    std::string out;
    for (const std::string& line : lines_) {
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace tarvolin
