/*
 * Checks how replies to file record reads on three channels (console, log and FIFO) become a text
 * line, an error line for debugging and a wish to read again. Each table row is a ReadCase, which
 * Reply turns into a buffer and a reply looking into it, and check runs one outcome function on
 * that reply and compares the three results. The last test goes round the tables and passes
 * replies whose byte count is larger than their data.
 */
#include <gtest/gtest.h>

#include "services/channel_reads.h"

#include <optional>
#include <vector>

using namespace tarvolin;

namespace {

struct ReadCase {
    const char* name;
    ResultCode result;
    uint16_t byteCount;
    std::vector<uint8_t> bytes; // the received bytes, from the sub-response length on
    // No value means that no line is shown, while "" is an empty line that is shown. The tables
    // rely on this difference.
    std::optional<QString> line;
    std::optional<QString> debugLine;
    bool readAgain;
};

// The reply as readFileRecord leaves it: a full-size buffer, the received bytes at its start.
struct Reply {
    // The 0xEE fill makes the bytes behind the received ones non-zero, so a function that reads
    // past the byte count gets visible junk instead of a harmless end of text. The reply only
    // views buffer, so a copied Reply would still point into the buffer of the first one.
    explicit Reply(const ReadCase& c) : buffer(kFileRecordBufferSize, 0xEE) {
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin());
        reply = {c.result, c.byteCount, buffer};
    }
    std::vector<uint8_t> buffer;
    FileRecordReply reply;
};

// Builds a sub-response: byte 0 holds the length of what follows it, byte 1 the reference type 6,
// then the data, then zeros up to byteCount. record(5, {'a', '\r', 'b'}) gives 04 06 61 0D 62.
// byteCount must be at least 2, and at() throws if the data does not fit.
std::vector<uint8_t> record(uint16_t byteCount, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes(byteCount, 0);
    bytes[0] = static_cast<uint8_t>(byteCount - 1);
    bytes[1] = 6;
    for (std::size_t i = 0; i < data.size(); ++i) bytes.at(2 + i) = data[i];
    return bytes;
}

void check(ChannelOutcome (*outcome)(const FileRecordReply&), const ReadCase& c) {
    const Reply r(c);
    const ChannelOutcome o = outcome(r.reply);
    EXPECT_EQ(o.line, c.line) << c.name;
    EXPECT_EQ(o.debugLine, c.debugLine) << c.name;
    EXPECT_EQ(o.readAgain, c.readAgain) << c.name;
}

} // namespace

TEST(ConsoleRead, ReplyRules) {
    // Only a count of exactly 100 asks for another read; 101 and 202 do not. A CR cuts the text
    // when it is the last-but-one received byte: with 7 bytes that is index 5, just before the LF.
    // In the three-byte row the CR sits at index 1, ahead of the text, and cuts nothing.
    const ReadCase cases[] = {
        {"100 reads again", rcOk, 100, record(100, {'h', 'i'}), "hi", {}, true},
        {"101 does not", rcOk, 101, record(101, {'h', 'i'}), "hi", {}, false},
        {"202 does not", rcOk, 202, record(202, {'h', 'i'}), "hi", {}, false},
        {"2: no record data, no line", rcOk, 2, record(2, {}), {}, {}, false},
        {"4 with zero data: empty line", rcOk, 4, record(4, {0, 0}), "", {}, false},
        {"final CR LF dropped", rcOk, 7, record(7, {'a', 'b', 'c', '\r', '\n'}), "abc", {}, false},
        {"final CR and zero fill", rcOk, 6, record(6, {'a', 'b', '\r', 0}), "ab", {}, false},
        {"CR in last-but-one byte", rcOk, 5, record(5, {'a', '\r', 'b'}), "a", {}, false},
        {"one data byte after CR", rcOk, 3, {2, '\r', 'x'}, "x", {}, false},
        {"text ends at first zero", rcOk, 8, record(8, {'a', 0, 'b', 'c', 'd', 'e'}), "a", {}, false},
        {"Latin-1", rcOk, 5, record(5, {0xE4, 0xDF, '!'}), QString::fromUtf8("äß!"), {}, false},
        {"empty answer", rcOk, 0, {}, {}, {}, false},
        {"busy is silent", rcBusy, 0, {}, {}, {}, false},
        {"time-out", rcTimeout, 0, {}, {}, "Console Read Error Result:-1", false},
        {"exception", rcException, 0, {}, {}, "Console Read Error Result:5", false},
    };
    for (const auto& c : cases) check(consoleReadOutcome, c);
}

TEST(LogRead, ReplyRules) {
    // The log differs from the console in two ways: a record that starts with a zero gives no line
    // instead of an empty one, and a count of 100 does not ask for another read.
    const ReadCase cases[] = {
        {"log line", rcOk, 6, record(6, {'o', 'k', '\r', '\n'}), "ok", {}, false},
        // Only the last-but-one received byte is looked at, not the end of the text.
        {"CR LF before zero fill stays",
         rcOk,
         202,
         record(202, {'o', 'k', '\r', '\n'}),
         "ok\r\n",
         {},
         false},
        {"starts with zero", rcOk, 202, record(202, {0, 'x'}), {}, {}, false},
        {"no record data", rcOk, 2, record(2, {}), {}, {}, false},
        {"never repeats", rcOk, 100, record(100, {'x'}), "x", {}, false},
        {"busy is silent", rcBusy, 0, {}, {}, {}, false},
        {"time-out, console wording", rcTimeout, 0, {}, {}, "Console Read Error Result:-1", false},
    };
    for (const auto& c : cases) check(logReadOutcome, c);
}

TEST(FifoRead, ReplyRules) {
    // The FIFO line shows the bytes from the very first one, so length and type (03 06) are part
    // of the dump and not stripped.
    const ReadCase cases[] = {
        {"four bytes", rcOk, 4, {0x03, 0x06, 0x41, 0x42}, "Len=4  03 06 41 42", {}, false},
        {"empty answer", rcOk, 0, {}, {}, {}, false},
        {"busy is silent", rcBusy, 0, {}, {}, {}, false},
        {"CRC error", rcCrcError, 0, {}, {}, "Console Read Error Result:-2", false},
    };
    for (const auto& c : cases) check(fifoReadOutcome, c);

    // A full answer is shown in full: 8 + 3 x 255 characters.
    std::vector<uint8_t> all(255);
    for (int i = 0; i < 255; ++i) all[i] = static_cast<uint8_t>(i);
    const ChannelOutcome o = fifoReadOutcome({rcOk, 255, all});
    ASSERT_TRUE(o.line);
    EXPECT_EQ(o.line->size(), 8 + 3 * 255);
    EXPECT_TRUE(o.line->startsWith("Len=255  00 01 02")) << o.line->toStdString();
    EXPECT_TRUE(o.line->endsWith(" fd fe")) << o.line->toStdString();
}

// A byte count that claims more than the buffer holds is cut to the buffer; the sanitizer
// build catches any read beyond it.
TEST(ChannelReads, ByteCountBeyondTheBuffer) {
    const std::vector<uint8_t> bytes{5, 6, 'a', 'b'};
    // The text functions stop after the four real bytes, while the FIFO line still prints the
    // claimed length of 300.
    const FileRecordReply reply{rcOk, 300, bytes};
    EXPECT_EQ(consoleReadOutcome(reply).line, "ab");
    EXPECT_EQ(logReadOutcome(reply).line, "ab");
    EXPECT_EQ(fifoReadOutcome(reply).line, "Len=300  05 06 61 62");
    // A count above 2 with no record byte received shows no line at all.
    const FileRecordReply headOnly{rcOk, 202, std::span(bytes).first(2)};
    EXPECT_FALSE(consoleReadOutcome(headOnly).line);
}
