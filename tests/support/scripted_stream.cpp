/*
 * Plays the far side of an RTU line in memory, driven entirely by the caller's own write() and
 * read() calls. write() records the request, picks its answer and appends that answer's arrivals
 * to one queue; read() takes from the front of the queue. An answer must therefore be pushed
 * before the write it belongs to, and anything left unread from an earlier answer is delivered
 * first. One mutex guards the script, the queue and the flags.
 */
#include "scripted_stream.h"

#include <algorithm>

#include "comm/clock.h"
#include "comm/crc16.h"

namespace tarvolin::test {

using Arrival = ScriptedStream::Arrival;

Arrival Arrival::frame(const Bytes& pdu, uint8_t unit) {
    return raw(rtuFrame(unit, pdu));
}

Arrival Arrival::raw(Bytes wireBytes) {
    Arrival a;
    a.bytes = std::move(wireBytes);
    // Nothing that arrives is no arrival: a quiet line.
    if (a.bytes.empty()) a.kind = Kind::quiet;
    return a;
}

Arrival Arrival::quiet() {
    Arrival a;
    a.kind = Kind::quiet;
    return a;
}

Arrival Arrival::end() {
    Arrival a;
    a.kind = Kind::end;
    return a;
}

Arrival Arrival::withBadCrc() const {
    Arrival a = *this;
    // The CRC goes low byte first, so its low byte is next to last: index 5 of a 7-byte frame.
    if (a.bytes.size() >= 2) a.bytes[a.bytes.size() - 2] ^= 0xFF;
    return a;
}

ScriptedStream::Answer ScriptedStream::oneByteEach(const Bytes& wire) {
    Answer answer;
    // read() never joins two arrivals, so an 8-byte frame takes at least eight reads.
    for (uint8_t byte : wire) answer.push_back(Arrival::raw({byte}));
    return answer;
}

ScriptedStream::ScriptedStream()
    : handler_([](const Request& request) -> Answer {
          const Reply reply = okReply(request);
          if (reply.kind != Reply::Kind::frame) return {};
          return {Arrival::frame(reply.bytes, reply.unit.value_or(request.unit))};
      }) {}

void ScriptedStream::push(Answer answer) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(answer));
}

void ScriptedStream::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void ScriptedStream::arrive(Arrival arrival) {
    std::lock_guard lock(mutex_);
    arrivals_.push_back(std::move(arrival));
}

std::vector<Request> ScriptedStream::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int ScriptedStream::deadlinesWaitedOut() const {
    std::lock_guard lock(mutex_);
    return deadlinesWaitedOut_;
}

bool ScriptedStream::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void ScriptedStream::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool ScriptedStream::lost() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool ScriptedStream::ended() const {
    return lost();
}

int ScriptedStream::write(const uint8_t* bytes, int count) {
    std::lock_guard lock(mutex_);
    if (!open_ || ended_ || count <= 0) return 0;
    Request request;
    request.wire.assign(bytes, bytes + count);
    request.unit = request.wire[0];
    // Unit, function code and CRC need 4 bytes; anything shorter is recorded with an empty pdu.
    if (request.wire.size() > 3) request.pdu.assign(request.wire.begin() + 1, request.wire.end() - 2);
    // A CRC run over a frame including its own CRC, low byte first, leaves 0.
    request.crcOk = crc16(request.wire.data(), request.wire.size()) == 0;
    requests_.push_back(request);
    Answer answer;
    if (!script_.empty()) {
        answer = std::move(script_.front());
        script_.pop_front();
    } else if (handler_) {
        // Runs with mutex_ held, so a handler must not call back into this stream.
        answer = handler_(request);
    }
    for (Arrival& arrival : answer) arrivals_.push_back(std::move(arrival));
    return count;
}

StreamRead ScriptedStream::read(uint8_t* area, size_t size, uint64_t deadlineUs) {
    using Outcome = StreamRead::Outcome;
    std::lock_guard lock(mutex_);
    if (ended_) return {Outcome::ended, 0};
    const bool waits = deadlineUs > tickUs();
    // A wait outlasts a quiet line; a look finds it, and nothing.
    while (waits && !arrivals_.empty() && arrivals_.front().kind == Arrival::Kind::quiet)
        arrivals_.pop_front();
    if (!open_ || arrivals_.empty() || size == 0) {
        if (waits) ++deadlinesWaitedOut_;
        return {Outcome::deadline, 0};
    }
    Arrival& next = arrivals_.front();
    switch (next.kind) {
    case Arrival::Kind::quiet:
        // The quiet entry stays queued: further looks find nothing too, until a waiting read drops
        // it.
        return {Outcome::deadline, 0};
    case Arrival::Kind::end:
        arrivals_.pop_front();
        // Stays set: later reads report the end and writes return 0.
        ended_ = true;
        return {Outcome::ended, 0};
    case Arrival::Kind::bytes:
        break;
    }
    const size_t n = std::min(size, next.bytes.size());
    std::copy_n(next.bytes.begin(), n, area);
    // A short read leaves the rest in front: 8 bytes read with size 3 keep 5 for the next call.
    next.bytes.erase(next.bytes.begin(), next.bytes.begin() + static_cast<long>(n));
    if (next.bytes.empty()) arrivals_.pop_front();
    return {Outcome::bytes, n};
}

} // namespace tarvolin::test
