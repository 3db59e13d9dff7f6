/*
 * Checks the bytes sent for a typed console command and the wording of the debug lines for failed
 * transfers. The text is trimmed at both ends, encoded as Latin-1, closed with a CR and padded
 * with a zero when the length is odd.
 */
#include <gtest/gtest.h>

#include "services/console_send.h"
#include "services/debug_texts.h"

#include <vector>

using namespace tarvolin;

TEST(ConsolePayload, TrimCarriageReturnAndWordPadding) {
    struct Case {
        QString text;
        std::vector<uint8_t> data;
    };
    // "help" and its CR make 5 bytes, so one zero follows; "abc" and its CR make 4 and need none.
    // The last row holds two UTF-16 units in the QString but must give a single '?'.
    const Case cases[] = {
        {"help", {'h', 'e', 'l', 'p', '\r', 0}},
        {"ab  \n", {'a', 'b', '\r', 0}},
        {"ab  \r\n", {'a', 'b', '\r', 0}},
        {"", {'\r', 0}},
        {" \t\n", {'\r', 0}},
        {"abc", {'a', 'b', 'c', '\r'}},
        // Inner line breaks stay and travel as CR LF.
        {"  a\nb \n", {'a', '\r', '\n', 'b', '\r', 0}},
        // Latin-1 byte for byte; anything beyond it is one '?', even outside the 16-bit range.
        {QString::fromUtf8("Grüße €"), {'G', 'r', 0xFC, 0xDF, 'e', ' ', '?', '\r'}},
        {QString::fromUtf8("x\U0001F600"), {'x', '?', '\r', 0}},
    };
    for (const auto& c : cases) {
        const ConsolePayload p = consolePayload(c.text);
        EXPECT_EQ(p.data, c.data) << c.text.toStdString();
        // The record length counts 16-bit words, which is why the data must have an even size.
        EXPECT_EQ(p.recordLength * 2u, p.data.size()) << c.text.toStdString();
    }
}

TEST(DebugTexts, ExactWording) {
    EXPECT_EQ(consoleWriteErrorText(rcTimeout), "Console Write Error Result:-1");
    EXPECT_EQ(consoleReadErrorText(rcException), "Console Read Error Result:5");
    EXPECT_EQ(remoteWriteErrorText(rcWrongResponse), "Remote Write Error Result:-6");
    EXPECT_EQ(writeErrorText(rcSocketError), "Write Error Result:-8");
    EXPECT_EQ(writeErrorText(rcTimeout), "Write Error Result:-1");
}
