// Where a Modbus RTU frame ends, read from its first bytes: the length rules of the protocol's
// functions, for a request and for an answer. The engine's receivers take an answer of any
// function whole by them (frame_length.h); a listener on a line it does not drive gets the bytes
// from a USB adapter in lumps, a few milliseconds apart, so the silences between frames are
// mostly lost, and the function code and the byte count still say where a request or an answer
// ends, the CRC confirming it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "comm/frame_length.h"

namespace tarvolin {

enum class FrameRole : uint8_t { request, answer };

struct FrameLength {
    enum class Status : uint8_t {
        needMore, // too few bytes to tell yet
        known,    // the frame is `length` bytes, address and CRC included
        unknown,  // the function code does not tell: the silence after the frame does
        tooLong,  // the fields make it longer than maxRtuFrame (256): no frame at all
    };
    Status status = Status::needMore;
    size_t length = 0;
};

// The length of the frame `head` begins with, read as a request or as an answer (an answer with
// the high bit of its function code set is an exception answer, 5 bytes). Function codes 1 to 8,
// 11, 12, 15 to 17 and 20 to 24, and 43 with MEI type 14 (Read Device Identification) are known.
FrameLength rtuFrameLength(std::span<const uint8_t> head, FrameRole role);

// The length of the positive answer a request asks for, address and CRC included; 0 when the
// request does not fix it (the answer's own byte count then decides) or is too short to tell.
size_t askedAnswerLength(std::span<const uint8_t> request);

// Whether an answer with a good CRC is the one `request` (both whole frames) asks for: its own
// exception, or a positive answer of the length askedAnswerLength gives (where it gives one)
// that, for a write, echoes the request: all of it (5, 6, 21, 22) or its address and
// quantity (15, 16).
bool answerAsAsked(std::span<const uint8_t> request, std::span<const uint8_t> answer);

// Whether the answer to a write echoes the request, its CRC aside: all of it (5, 6, 21, 22) or
// its address and quantity (15, 16). False for other functions.
bool echoesRequest(std::span<const uint8_t> request, std::span<const uint8_t> answer);

// Whether the bytes (a whole frame or its first bytes) look like what a master sends: a unit of
// 0 to 247, a known function code, quantities within the protocol's limits and byte counts
// that match them. Rules whose bytes have not come yet are not judged. It tells a frame from
// line noise when the listener hunts for the next frame after garbage.
bool plausibleRequest(std::span<const uint8_t> head);

// The same for an answer that answers no request the listener saw: a unit of 1 to 247 and a
// known function code, or an exception answer with an exception code of 1 to 11.
bool plausibleAnswer(std::span<const uint8_t> head);
// An exception answer's code is one of the protocol's, 1 to 11 (true before it has come).
bool plausibleException(std::span<const uint8_t> head);

// CRC-16 over the whole frame, its own CRC included, comes to 0.
bool rtuCrcOk(std::span<const uint8_t> frame);

} // namespace tarvolin
