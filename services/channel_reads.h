// What the periodic reads of the console, log and FIFO files show. The tick does the
// transaction and hands its reply here; the outcome says what to append where.
#pragma once

#include "services/file_record.h"

#include <QString>

#include <optional>

namespace tarvolin {

struct ChannelOutcome {
    std::optional<QString> line;      // for the channel's memo
    std::optional<QString> debugLine; // for the debug log
    bool readAgain = false;           // console only: read once more within this tick
};

// A console that keeps sending full records would hold the window inside one tick for ever;
// after this many reads in a tick the rest waits for the next tick, where the device still
// holds it.
constexpr int kConsoleReadsPerTick = 20;

// Console file: the record text up to its first zero byte, a final CR LF or CR and zero fill
// dropped. A reply of exactly 100 bytes asks for another read in the same tick.
ChannelOutcome consoleReadOutcome(const FileRecordReply& reply);

// Log file: as the console, but one read per tick and a record starting with a zero byte
// carries no line.
ChannelOutcome logReadOutcome(const FileRecordReply& reply);

// FIFO file: "Len=%i " with the byte count, then " %02x" for every received byte.
ChannelOutcome fifoReadOutcome(const FileRecordReply& reply);

} // namespace tarvolin
