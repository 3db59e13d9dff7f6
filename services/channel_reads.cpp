#include "services/channel_reads.h"

#include "comm/result_codes.h"
#include "services/debug_texts.h"
#include "services/device_text.h"

#include <algorithm>

namespace tarvolin {

namespace {

// A busy device is tried again at the next tick without a word; an empty reply is no error.
ChannelOutcome failedOrEmpty(const FileRecordReply& reply) {
    ChannelOutcome out;
    if (reply.result != rcOk && reply.result != rcBusy)
        out.debugLine = consoleReadErrorText(reply.result);
    return out;
}

bool hasData(const FileRecordReply& reply) {
    return reply.result == rcOk && reply.byteCount != 0;
}

// The text of a console or log record: a carriage return in the last-but-one byte ends the
// text there (a final CR LF, or CR and a zero fill byte), and so does the first zero byte.
QString recordText(const FileRecordReply& reply) {
    auto text = reply.record();
    if (text.size() >= 2 && text[text.size() - 2] == '\r') text = text.first(text.size() - 2);
    const auto zero = std::find(text.begin(), text.end(), uint8_t{0});
    return fromDeviceText(text.first(static_cast<std::size_t>(zero - text.begin())));
}

} // namespace

ChannelOutcome consoleReadOutcome(const FileRecordReply& reply) {
    if (!hasData(reply)) return failedOrEmpty(reply);
    ChannelOutcome out;
    if (!reply.record().empty()) out.line = recordText(reply);
    out.readAgain = reply.byteCount == 100;
    return out;
}

ChannelOutcome logReadOutcome(const FileRecordReply& reply) {
    if (!hasData(reply)) return failedOrEmpty(reply);
    ChannelOutcome out;
    const auto record = reply.record();
    if (!record.empty() && record[0] != 0) out.line = recordText(reply);
    return out;
}

ChannelOutcome fifoReadOutcome(const FileRecordReply& reply) {
    if (!hasData(reply)) return failedOrEmpty(reply);
    QString line = QString::asprintf("Len=%i ", int(reply.byteCount));
    for (uint8_t b : reply.received()) line += QString::asprintf(" %02x", unsigned(b));
    return ChannelOutcome{line, std::nullopt, false};
}

} // namespace tarvolin
