// Log-data blocks in a row, with the decoder state kept from block to block.
//
// Input: device type, then blocks: a block number (2 bytes, high first) and 64 record bytes.
#include "fuzz_input.h"
#include "services/log_decoder.h"

using namespace tarvolin;
using tarvolin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    LogDecoderState state;
    state.logDeviceType = in.byte() & 0x0F; // the top four bits of a device ID
    while (!in.empty()) {
        const auto number = static_cast<int16_t>(in.be16());
        std::array<uint8_t, kLogBlockBytes> bytes{};
        const auto given = in.take(kLogBlockBytes);
        std::copy(given.begin(), given.end(), bytes.begin());
        const LogBlock words = logBlockWords(bytes);
        const LogDecoderState before = state;
        const QStringList lines = decodeLogBlock(state, words, number);
        if (number >= kLogHexBlockStart) {
            require(lines.size() == 2, "a block past the log is two hex lines");
            require(state.headerCount == before.headerCount &&
                        state.channelIndex == before.channelIndex &&
                        state.dayHeaderPending == before.dayHeaderPending,
                    "a hex block leaves the decoder as it was");
        }
        require(state.channelKinds.count >= 0 && state.channelKinds.count <= 6,
                "a record has at most six channels");
        require(state.channelIndex >= -1 &&
                    (state.channelIndex < state.channelKinds.count || state.channelIndex <= 0),
                "the channel cycle stays within the record's channels");
        require(state.headerCount >= 0, "the header word count never runs over");
    }
    return 0;
}
