/*
 * Queues text lines and hands them out as even-sized record data. Taking a record consumes its
 * text, and a full queue drops its oldest lines.
 */
#include "sim/text_channels.h"

#include <algorithm>

namespace tarvolin::sim {

Bytes textRecord(std::string_view text, std::size_t maxBytes) {
    // Rounding down leaves room for the padding: "abc" becomes "ab" at a limit of 3, but "abc"
    // plus a zero at 4.
    maxBytes &= ~std::size_t{1};
    Bytes out(text.begin(),
              text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), maxBytes)));
    if (out.size() % 2 != 0) out.push_back(0);
    return out;
}

void EventLog::add(std::string line) {
    if (capacity_ == 0) return;
    while (lines_.size() >= capacity_) lines_.pop_front();
    lines_.push_back(std::move(line));
}

Bytes EventLog::takeRecord(std::size_t maxBytes) {
    // Below 2 bytes the line would be removed without any of it being delivered.
    if (lines_.empty() || maxBytes < 2) return {};
    Bytes out = textRecord(lines_.front(), maxBytes);
    lines_.pop_front();
    return out;
}

void ConsoleOutput::add(std::string line) {
    while (lines_.size() >= kMaxLines) lines_.pop_front();
    lines_.push_back(std::move(line));
}

Bytes ConsoleOutput::takeRecord(std::size_t maxBytes) {
    const std::size_t chunk = std::min(maxBytes, kConsoleChunk) & ~std::size_t{1};
    if (lines_.empty() || chunk == 0) return {};
    std::string text;
    while (!lines_.empty()) {
        std::string& line = lines_.front();
        const std::size_t joined = text.empty() ? line.size() : text.size() + 2 + line.size();
        if (joined <= chunk) {
            if (!text.empty()) text += "\r\n";
            text += line;
            lines_.pop_front();
            continue;
        }
        if (text.empty()) {
            // A line longer than a record goes out in pieces.
            text = line.substr(0, chunk);
            line.erase(0, chunk);
        }
        break;
    }
    Bytes out = textRecord(text, chunk);
    // Two 50-byte lines need 102 bytes with CR LF, so the first goes out alone with 48 zeros,
    // marking that more follows.
    if (!lines_.empty()) out.resize(chunk, 0);
    return out;
}

} // namespace tarvolin::sim
