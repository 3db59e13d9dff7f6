// An RTU response as it comes off a noisy line: the receiver is fed the bytes one at a time,
// as the engine feeds it, for a request chosen by the input.
//
// Input: expected length (255: variable; a Modbus response has 5 bytes at least), function
// code, buffer size + 1 (0: no buffer), slave address, then the line bytes. The read functions
// (1, 2, 3, 4, 23) ask, as the link's reads do, for the byte count that the expected length
// implies.
#include <algorithm>
#include <iterator>
#include <vector>

#include "comm/crc16.h"
#include "comm/result_codes.h"
#include "comm/rtu_receiver.h"
#include "fuzz_input.h"

using namespace tarvolin;
using tarvolin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const int expectedLength = std::max<int>(in.byte(), 5);
    const uint8_t function = in.byte();
    const uint8_t bufferChoice = in.byte();
    const uint8_t address = in.byte();
    const auto line = in.rest();

    // Exactly as large as promised, so a store past it is caught.
    const size_t capacity = bufferChoice == 0 ? 0 : bufferChoice - 1u;
    std::vector<uint8_t> buffer(capacity);
    uint8_t* const target = bufferChoice == 0 ? nullptr : buffer.data();
    constexpr uint8_t readFunctions[] = {1, 2, 3, 4, 23};
    const bool read = std::find(std::begin(readFunctions), std::end(readFunctions), function) !=
                      std::end(readFunctions);
    const int expectedByteCount = !read                              ? -1
                                  : expectedLength == variableLength ? 250
                                                                     : expectedLength - 5;
    RtuReceiver rx(expectedLength, address, function, target, capacity, expectedByteCount);

    size_t frameStart = 0;
    size_t used = 0;
    bool done = false;
    for (size_t i = 0; i < line.size() && !done; ++i) {
        const RtuReceiver::Step step = rx.feed(line[i]);
        used = i + 1;
        if (step == RtuReceiver::Step::foreignByte) frameStart = i + 1;
        done = step == RtuReceiver::Step::done;
    }
    require(rx.stored() <= capacity, "no more bytes stored than the buffer holds");
    if (!done) return 0;

    const ResultCode rc = rx.result();
    require(rc == rcOk || rc == rcException || rc == rcBusy || rc == rcCrcError ||
                rc == rcWrongResponse,
            "the receiver ends with a result code of a response");
    require(rx.feed(0) == RtuReceiver::Step::done, "a finished receiver stays finished");
    if (rc != rcOk) return 0;

    // Success means an intact frame from this slave, for this function, and the data handed
    // over is the frame's own.
    const auto frame = line.subspan(frameStart, used - frameStart);
    require(frame[0] == address, "an accepted frame starts with the slave address");
    require(crc16(frame.data(), frame.size()) == 0, "an accepted frame has a good CRC");
    require(frame[1] == function, "an accepted frame answers the function asked");
    if (expectedLength == variableLength) {
        require(rx.byteCountSeen() && frame.size() == rx.byteCount() + 5u,
                "a variable frame is as long as its byte count says");
        if (target) require(rx.stored() == rx.byteCount(), "every data byte is handed over");
    } else {
        require(frame.size() == static_cast<size_t>(expectedLength),
                "a fixed frame has the expected length");
    }
    for (size_t i = 0; i < rx.stored(); ++i)
        require(buffer[i] == frame[3 + i], "stored bytes are the frame's data bytes");
    require(rx.byteCountField() == frame[2], "the byte count field follows the function code");
    require(rx.dataBytes() == frame.size() - 5, "the bytes between it and the CRC are data");
    if (expectedByteCount >= 0)
        require(frame[2] == expectedByteCount, "an accepted answer carries the byte count asked");
    return 0;
}
