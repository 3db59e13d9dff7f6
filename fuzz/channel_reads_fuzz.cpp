// What one Read File Record hands to the console, log, FIFO and remote-response reads: a
// result code, a byte count the engine reports and the buffer it filled. The byte count is
// taken from the input as it stands, so a count larger than the buffer is tried too.
//
// Input: result code selector, byte count (2 bytes), remote poll count, then the buffer (at
// most the 255 bytes readFileRecord fills).
#include "comm/result_codes.h"
#include "fuzz_input.h"
#include "services/channel_reads.h"
#include "services/remote_poll.h"

#include <vector>

using namespace tarvolin;
using tarvolin::fuzz::require;

namespace {

// 99: a number no transaction gives, which the texts must still show.
constexpr ResultCode results[] = {rcOk,       rcException,     rcBusy,        rcTimeout,
                                  rcCrcError, rcWrongResponse, rcSocketError,
                                  static_cast<ResultCode>(99)};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    FileRecordReply reply;
    reply.result = results[in.byte() % std::size(results)];
    reply.byteCount = in.be16();
    const int pollCount = in.byte() % (kRemotePollAfterSend + 1);
    const auto given = in.take(kFileRecordBufferSize);
    // A copy of exactly the given length: a read past the buffer is caught.
    const std::vector<uint8_t> buffer(given.begin(), given.end());
    reply.buffer = buffer;

    require(reply.received().size() <= buffer.size(), "received bytes lie within the buffer");
    const ChannelOutcome console = consoleReadOutcome(reply);
    const ChannelOutcome log = logReadOutcome(reply);
    const ChannelOutcome fifo = fifoReadOutcome(reply);
    const int recordSize = static_cast<int>(reply.record().size());
    if (console.line) require(console.line->size() <= recordSize, "console text is record text");
    if (log.line) require(log.line->size() <= recordSize, "log text is record text");
    if (fifo.line)
        require(fifo.line->size() <= 12 + 3 * static_cast<int>(reply.received().size()),
                "the FIFO line shows the received bytes only");
    require(console.readAgain == (reply.result == rcOk && reply.byteCount == 100),
            "the console reads again on a full record only");

    const RemotePollStep step = remotePollStep(pollCount, reply);
    require(step.remotePollCount >= 0 && step.remotePollCount <= kRemotePollAfterSend,
            "the remote collection count stays in its range");
    if (step.showRecord) require(!reply.record().empty(), "only a record with data is shown");
    return 0;
}
