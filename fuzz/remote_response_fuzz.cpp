// Remote responses as the response file hands them over, one after the other with the decoder
// state kept between them, as during a collection run.
//
// Input: a flags byte (bit 0: hex dump only), then records: a length byte (at most the 200
// bytes a response read asks for) and that many bytes each.
#include <QTime>

#include "fuzz_input.h"
#include "services/file_record.h"
#include "services/remote_response.h"

using namespace tarvolin;
using tarvolin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const bool hexdump = in.byte() & 1;
    LogDecoderState decoder;
    const QTime stamp(23, 59, 59, 999);
    while (!in.empty()) {
        const size_t length = std::min<size_t>(in.byte(), 2u * kRemoteReadWords);
        const auto record = in.take(length);
        const QStringList lines = remoteRecordLines(record, hexdump, stamp, decoder);
        require(!lines.isEmpty(), "every record shows a line");
        if (hexdump)
            require(lines.size() == 1 && lines[0].size() == 3 * static_cast<int>(record.size()),
                    "a hex dump shows every byte and nothing else");
        require(decoder.channelIndex >= -1 && decoder.channelIndex < 6,
                "the channel cycle stays within the six channels");
    }
    return 0;
}
