// A byte stream for the RTU line with the device's side scripted, for the tests where the
// wire's timing is not the point. Every write of the line is one request, recorded as it came,
// and answered by the next answer of the script, or by okReply() once the script is used up. An
// answer is what arrives after its request, one read at a time: a piece of bytes, a quiet line,
// or the end of the stream.
//
// Nothing here sleeps: a read that waits and finds nothing more to come reports its deadline
// passed at once, as a silent device makes a real stream do after the time-out.
// The far end keeps the line's timing (RtuCarrier::tcp), so the line keeps no quiet time of its
// own either.
//
//   auto stream = std::make_unique<ScriptedStream>();
//   ScriptedStream* device = stream.get();
//   device->push({Arrival::frame({0x04, 0x04, 0, 0, 0, 1}).withBadCrc()});  // first request
//   link.rtuOpen(std::move(stream));
//   ... run transactions ...
//   device->requests()   // what the line sent
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "comm/byte_stream.h"
#include "scripted_slave.h"

namespace tarvolin::test {

class ScriptedStream final : public ByteStream {
public:
    struct Arrival {
        enum class Kind { bytes, quiet, end };
        Kind kind = Kind::bytes;
        Bytes bytes;

        // An RTU frame of unit with its CRC, whole in one read.
        static Arrival frame(const Bytes& pdu, uint8_t unit = 1);
        static Arrival raw(Bytes wireBytes);
        // The line falls quiet for a while, shorter than any time-out: a look (a read whose
        // deadline has passed) finds nothing, a read that waits outlasts it and gets what
        // follows.
        static Arrival quiet();
        // The far end closes the stream.
        static Arrival end();
        Arrival withBadCrc() const; // the low CRC byte inverted
    };
    using Answer = std::vector<Arrival>;
    using Handler = std::function<Answer(const Request&)>;

    // The wire bytes, one read each.
    static Answer oneByteEach(const Bytes& wire);

    ScriptedStream();

    // Answers for the next requests, in order, after those already scripted.
    void push(Answer answer);
    // Answers requests once the script is used up.
    void setHandler(Handler handler);
    // Bytes on the line now, before the next request: noise, or an answer nobody asked for.
    void arrive(Arrival arrival);

    std::vector<Request> requests() const;
    // Reads whose deadline lay ahead and that came to it with nothing: deadlines the line
    // waited out. A look (a deadline already passed) is not counted.
    int deadlinesWaitedOut() const;

    bool isOpen() const override;
    void close() override;
    int write(const uint8_t* bytes, int count) override;
    StreamRead read(uint8_t* area, size_t size, uint64_t deadlineUs) override;
    bool lost() const override;
    bool ended() const override;
    RtuCarrier carrier() const override { return RtuCarrier::tcp; }

private:
    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    Handler handler_;
    std::deque<Arrival> arrivals_;
    std::vector<Request> requests_;
    int deadlinesWaitedOut_ = 0;
    bool open_ = true;
    bool ended_ = false;
};

} // namespace tarvolin::test
