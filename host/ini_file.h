// The settings file format: "[Section]" lines and "Key=Value" lines. Reading skips anything
// else; writing changes only the lines of the keys it sets and keeps every other line as it
// was, so hand-made comments, foreign keys and other sections survive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

class IniDocument {
public:
    static IniDocument parse(std::string_view text);

    // Section and key names compare without regard to letter case, as the private-profile
    // functions do; the first of several equal keys counts. The value has its surrounding
    // white space and one pair of matching quotes removed.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // Replaces the first line of the key, or adds the key after the last line of its section,
    // or adds the section at the end. Line breaks in the value become spaces.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    std::string serialise() const;

private:
    struct Entry;
    Entry classify(std::size_t index) const;

    std::vector<std::string> lines_; // without the line feed; a carriage return is kept
    bool crlf_ = false;              // new lines follow a file written with CR LF line ends
};

} // namespace tarvolin
