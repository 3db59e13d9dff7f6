// The record the console's Send button writes to the device's command interpreter.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tarvolin {

struct ConsolePayload {
    std::vector<uint8_t> data; // the text, a carriage return, a zero byte when needed for a word
    uint16_t recordLength = 0; // data.size() / 2
};

// text is the memo's text with '\n' between lines. Leading and trailing characters 0-32 are
// removed; line breaks inside stay and go out as CR LF, as the interpreter expects; the line
// ends in one carriage return; characters outside Latin-1 go out as '?'.
ConsolePayload consolePayload(const QString& text);

} // namespace tarvolin
