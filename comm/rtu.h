// Modbus RTU framing on the serial line, and the transport switch to Modbus TCP.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "answer_check.h"
#include "rtu_receiver.h"

namespace tarvolin {

// Line speed chosen at Open; the base of the RTU timing. Atomic because the download thread
// reads both while the window may run Close.
extern std::atomic<uint32_t> baudRate;
// 0: transactions go to the serial port; non-zero: to the TCP connection.
extern std::atomic<int> tcpMode;

// The whole response must be in within this time of the moment the request has left the line
// (its time on the wire worked out from baudRate and its length), or of the receive call if
// that comes later.
constexpr uint32_t rtuTimeoutMs = 375;
// A line that never falls quiet is given up on after this long, and the frame goes out; the
// time counts from when a frame of ours that is still leaving the line has left it.
constexpr uint32_t quietWaitLimitMs = 375;

// Drops whatever is waiting and returns once the line has been silent for the quiet time of
// baudRate. Silence that has already passed since the last byte seen or sent counts; a frame
// sent counts as sent when its last byte has left the line, which may still lie ahead.
void waitLineQuiet();
// Time spent in waitLineQuiet since the program started, in microseconds: what keeping the
// RTU quiet time costs.
uint64_t quietWaitSpentUs();
// Sends address + PDU; adds the CRC on the serial line, the MBAP header on TCP.
void sendFrame(const uint8_t* frame, int length);
// Takes the response to the frame just sent; returns a result code. In fixed mode the buffer
// receives expectedLength - 5 bytes, in variable mode (expectedLength == variableLength) as
// many as the byte count says, up to 255; byteCountOut gets that byte count.
int receiveResponse(uint8_t* buffer, int expectedLength, uint8_t address, uint8_t functionCode,
                    uint16_t* byteCountOut);
// As receiveResponse, for a buffer of capacity bytes: an answer announcing more data than that
// is a wrong response (-6), and nothing is ever stored beyond it. expectedByteCount, unless -1,
// is the byte count a positive answer must carry; on the serial line any other is a wrong
// response (-6) as soon as it is read (on TCP the caller judges it from receivedOut).
// receivedOut, when given, learns on result 0 how much of the answer came (answer_check.h).
int receiveResponseInto(uint8_t* buffer, size_t capacity, int expectedLength, uint8_t address,
                        uint8_t functionCode, uint16_t* byteCountOut, int expectedByteCount = -1,
                        AnswerReceived* receivedOut = nullptr);

} // namespace tarvolin
