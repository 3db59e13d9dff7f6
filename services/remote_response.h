// The text of one remote response record. A response starts with the same 8-byte head as a
// command (remote_command.h), byte 0 holding the packet type, and carries a payload from byte 8
// on. Values a short record did not bring show as "?".
#pragma once

#include "services/log_decoder.h"

#include <QStringList>
#include <QTime>

#include <cstdint>
#include <span>

namespace tarvolin {

constexpr uint8_t kPacketLogData = 22;
// A log-data response is decoded when it holds the head and all 32 words of its block.
constexpr std::size_t kLogDataRecordBytes = 8 + kLogBlockBytes;

// The lines a record shows in the remote memo, in order.
// hexdump: one line of " %02x" per byte, nothing decoded, the decoder left alone.
// Else a header line "hh:mm:ss.t  ID:type.serial pt:%u bp:%u wp:%i" with a suffix by packet
// type, stamped with localTime; a log-data response (22) sets decoder.logDeviceType and, when
// complete, adds the lines of its decoded block.
QStringList remoteRecordLines(std::span<const uint8_t> record, bool hexdump, QTime localTime,
                              LogDecoderState& decoder);

} // namespace tarvolin
