/*
 * Builds a Modbus conversation in two passes. The first walks along a simulated time in
 * microseconds: for each poll it builds a request and its answer, possibly turns the answer into
 * an exception or silence, adds the CRC, and puts both on a Wire that stamps every byte with its
 * arrival time. The second pass groups those arrivals into the reads of an adapter. One Random is
 * shared by all steps, so the order and number of draws are part of the result: an extra draw
 * anywhere changes what follows it for a given seed.
 */
#include "bus_conversation.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "comm/byte_order.h"
#include "comm/crc16.h"
#include "comm/function_codes.h"
#include "comm/line_settings.h"

namespace tarvolin::sim {

namespace {

using Bytes = std::vector<uint8_t>;

// splitmix64: small, and the same sequence on every platform and standard library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        // The state advances by a fixed odd step and wraps at 64 bits; the lines below only mix a
        // copy of it.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [low, high].
    uint32_t between(uint32_t low, uint32_t high) {
        // Needs low <= high. The width is computed in 64 bits because the full range 0 to
        // 0xFFFFFFFF would wrap to 0 in 32 bits and divide by zero.
        return low + static_cast<uint32_t>(next() % (uint64_t{high} - low + 1));
    }
    // 0 never hits and 100 always does; either way one draw is used up.
    bool percent(uint32_t chance) { return between(1, 100) <= chance; }
    uint8_t byte() { return static_cast<uint8_t>(next()); }
    void fill(Bytes& out, size_t count) {
        for (size_t i = 0; i < count; ++i) out.push_back(byte());
    }

private:
    uint64_t state_;
};

// One poll: the request's address and PDU, and the answer's (empty: the slave stays silent).
struct Exchange {
    // Both are kept without a CRC, which makeBusConversation appends once the answer is final.
    Bytes request;
    Bytes answer;
};

// The reference type that Modbus prescribes in each file record sub-request.
constexpr uint8_t kFileReference = 6;
// Byte count of the longest answer: address, function, count and CRC around it make 256.
constexpr size_t kMaxAnswerCount = 251;

Bytes head(uint8_t unit, uint8_t function) {
    return {unit, function};
}

// With start addresses up to 9999 and at most 2000 items, the addressed range stays far below
// 65536.
void appendAddressAndCount(Bytes& out, Random& random, uint16_t quantity) {
    appendBe16(out, static_cast<uint16_t>(random.between(0, 9999)));
    appendBe16(out, quantity);
}

// Rounds up to whole bytes: 9 bits take 2 bytes, 2000 bits take 250, which still fits the one-byte
// count.
uint16_t bytesOfBits(uint16_t bits) {
    return static_cast<uint16_t>((bits + 7) / 8);
}

Exchange readBits(Random& random, uint8_t unit, uint8_t function) {
    // One poll in five may ask for up to 2000 bits, the Modbus limit; the others stay short.
    const uint16_t bits = static_cast<uint16_t>(random.between(1, random.percent(20) ? 2000 : 64));
    Exchange e{head(unit, function), head(unit, function)};
    appendAddressAndCount(e.request, random, bits);
    e.answer.push_back(static_cast<uint8_t>(bytesOfBits(bits)));
    random.fill(e.answer, bytesOfBits(bits));
    return e;
}

Exchange readRegisters(Random& random, uint8_t unit, uint8_t function) {
    // 125 registers is the Modbus limit for one read; their 250 data bytes make an answer of 255
    // bytes with address, function, count and CRC.
    const uint16_t words = static_cast<uint16_t>(random.percent(15) ? 125 : random.between(1, 40));
    Exchange e{head(unit, function), head(unit, function)};
    appendAddressAndCount(e.request, random, words);
    e.answer.push_back(static_cast<uint8_t>(2 * words));
    random.fill(e.answer, 2u * words);
    return e;
}

Exchange writeSingle(Random& random, uint8_t unit, uint8_t function) {
    Exchange e{head(unit, function), {}};
    appendBe16(e.request, static_cast<uint16_t>(random.between(0, 9999)));
    // A coil write may only carry 0xFF00 for on or 0x0000 for off, while a register takes any
    // 16-bit value.
    const bool coil = function == 5;
    appendBe16(e.request, coil ? (random.percent(50) ? 0xFF00 : 0x0000)
                               : static_cast<uint16_t>(random.next()));
    e.answer = e.request; // the echo
    return e;
}

Exchange writeMultiple(Random& random, uint8_t unit, uint8_t function) {
    const bool coils = function == 15;
    // The limits 1968 coils and 123 registers both come to 246 data bytes, so the request ends at
    // 255 bytes including its CRC.
    const uint16_t quantity =
        static_cast<uint16_t>(coils ? random.between(1, random.percent(10) ? 1968 : 80)
                                    : (random.percent(10) ? 123 : random.between(1, 30)));
    const uint16_t count = coils ? bytesOfBits(quantity) : static_cast<uint16_t>(2 * quantity);
    Exchange e{head(unit, function), {}};
    appendAddressAndCount(e.request, random, quantity);
    // Must be copied before the byte count and data are added, since the answer repeats only the
    // first six bytes.
    e.answer = e.request; // address and quantity again
    e.request.push_back(static_cast<uint8_t>(count));
    random.fill(e.request, count);
    return e;
}

Exchange reportServerId(Random& random, uint8_t unit, uint8_t function) {
    Exchange e{head(unit, function), head(unit, function)};
    const uint8_t idLength = static_cast<uint8_t>(random.between(1, 20));
    // The count covers the id and the run indicator behind it.
    e.answer.push_back(static_cast<uint8_t>(idLength + 1));
    random.fill(e.answer, idLength);
    e.answer.push_back(0xFF); // running
    return e;
}

// Up to three records, their answer within one frame.
Exchange readFileRecord(Random& random, uint8_t unit, uint8_t function) {
    Exchange e{head(unit, function), head(unit, function)};
    const uint32_t records = random.between(1, 3);
    size_t answerBytes = 0;
    Bytes requestBody;
    Bytes answerBody;
    for (uint32_t i = 0; i < records; ++i) {
        // An answer's byte count is at most 251; each sub-response takes 2 bytes and its words,
        // and every record after this one needs at least one word.
        const size_t later = 4 * size_t{records - i - 1};
        // Worked through for three records: the first has room for (251 - 2 - 0 - 8) / 2 = 120
        // words and is capped at 60. If it takes 60, the second has room for 61 and is capped
        // again. If that takes 60 too, 244 bytes are used and the last may have 1 or 2 words. The
        // room thus never falls below one word.
        const size_t room = (kMaxAnswerCount - 2 - answerBytes - later) / 2;
        const uint16_t words = static_cast<uint16_t>(
            random.between(1, static_cast<uint32_t>(std::min<size_t>(room, 60))));
        requestBody.push_back(kFileReference);
        appendBe16(requestBody, static_cast<uint16_t>(random.between(1, 10)));
        appendBe16(requestBody, static_cast<uint16_t>(random.between(0, 9999)));
        appendBe16(requestBody, words);
        // The length counts the reference type and the data but not itself, hence 1 here and 2 in
        // answerBytes.
        answerBody.push_back(static_cast<uint8_t>(1 + 2 * words));
        answerBody.push_back(kFileReference);
        random.fill(answerBody, 2u * words);
        answerBytes += 2 + 2u * words;
    }
    e.request.push_back(static_cast<uint8_t>(requestBody.size()));
    e.request.insert(e.request.end(), requestBody.begin(), requestBody.end());
    e.answer.push_back(static_cast<uint8_t>(answerBody.size()));
    e.answer.insert(e.answer.end(), answerBody.begin(), answerBody.end());
    return e;
}

Exchange writeFileRecord(Random& random, uint8_t unit, uint8_t function) {
    Exchange e{head(unit, function), {}};
    // 120 words make a body of 7 + 240 = 247 bytes and a frame of 252, within the 256 bytes of an
    // RTU frame.
    const uint16_t words = static_cast<uint16_t>(random.between(1, random.percent(20) ? 120 : 40));
    Bytes body{kFileReference};
    appendBe16(body, static_cast<uint16_t>(random.between(1, 10)));
    appendBe16(body, static_cast<uint16_t>(random.between(0, 9999)));
    appendBe16(body, words);
    random.fill(body, 2u * words);
    e.request.push_back(static_cast<uint8_t>(body.size()));
    e.request.insert(e.request.end(), body.begin(), body.end());
    e.answer = e.request; // the echo
    return e;
}

Exchange readDeviceId(Random& random, uint8_t unit, uint8_t function) {
    constexpr uint8_t meiDeviceId = 14;
    constexpr uint8_t basicIdentity = 1;
    Exchange e{head(unit, function), head(unit, function)};
    e.request.insert(e.request.end(), {meiDeviceId, basicIdentity, 0x00});
    // conformity (basic, individual access), no more to follow, next object 0, 3 objects:
    // vendor name, product code, revision.
    e.answer.insert(e.answer.end(), {meiDeviceId, basicIdentity, 0x81, 0x00, 0x00, 3});
    // Each object is its id, its length and its text, so a reader can step from one to the next.
    for (uint8_t object = 0; object < 3; ++object) {
        const uint8_t length = static_cast<uint8_t>(random.between(3, 20));
        e.answer.push_back(object);
        e.answer.push_back(length);
        for (uint8_t i = 0; i < length; ++i)
            e.answer.push_back(static_cast<uint8_t>(random.between('0', 'Z')));
    }
    return e;
}

using Builder = Exchange (*)(Random&, uint8_t unit, uint8_t function);

// A row of the mix. The function code is passed to the builder, so one builder can serve several
// codes.
struct PollKind {
    uint32_t weight; // in per cent of the polls
    uint8_t function;
    Builder build;
};

// A service line mostly reads registers; writes, file records and the rest now and then.
constexpr PollKind pollMix[] = {
    {28, 3, readRegisters},  {22, 4, readRegisters},   {10, 16, writeMultiple},
    {7, 20, readFileRecord}, {4, 21, writeFileRecord}, {5, 1, readBits},
    {4, 2, readBits},        {4, 5, writeSingle},      {6, 6, writeSingle},
    {3, 15, writeMultiple},  {3, 17, reportServerId},  {4, 43, readDeviceId},
};

// Walks the table, taking off each weight passed. A pick of 55 leaves 27 after the first row and 5
// after the second, which falls within the third row's 10: a write of multiple registers.
Exchange nextExchange(Random& random, uint8_t unit) {
    uint32_t pick = random.between(1, 100);
    for (const PollKind& kind : pollMix) {
        if (pick <= kind.weight) return kind.build(random, unit, kind.function);
        pick -= kind.weight;
    }
    // The weights add up to 100, so a row is found for each pick; keep that sum when changing the
    // mix, or the remainder goes to register reads.
    return readRegisters(random, unit, 3);
}

// Exception codes a station answers with: illegal function, address, value, device failure,
// busy.
constexpr uint8_t exceptionCodes[] = {1, 2, 3, 4, 6};
constexpr uint32_t kExceptionPercent = 5;
constexpr uint32_t kSilentPercent = 3;
constexpr uint32_t kIdlePercent = 5;
constexpr size_t kMaxNoise = 12;


// Noise in which no stretch starting in it, running on into the frame after it, checks as a
// frame of its own.
Bytes noiseBefore(Random& random, const Bytes& frame) {
    // Draws again until the noise passes. Running the CRC over a frame together with its own CRC
    // gives 0, so a zero after at least 4 bytes (address, function, CRC) marks a stretch that a
    // listener could take for a frame. Starts within the real frame are not tried, as an intact
    // one would always match.
    for (;;) {
        Bytes noise;
        random.fill(noise, random.between(1, kMaxNoise));
        Bytes line = noise;
        line.insert(line.end(), frame.begin(), frame.end());
        bool formsFrame = false;
        for (size_t from = 0; from < noise.size() && !formsFrame; ++from) {
            uint16_t crc = 0xFFFF;
            for (size_t to = from; to < line.size() && !formsFrame; ++to) {
                crc = crc16Update(crc, line[to]);
                formsFrame = to - from + 1 >= 4 && crc == 0;
            }
        }
        if (!formsFrame) return noise;
    }
}

// Collects the bytes sent with their arrival times. Callers must send in time order, because
// adapterReads goes through the arrivals once from front to back.
class Wire {
public:
    // Time of one character in microseconds: 11 bits at 19200 baud take about 573. The baud rate
    // must not be 0.
    explicit Wire(const BusConversationOptions& options)
        : characterUs_(1e6 * characterBits(options.parityIndex) / options.baud) {}

    double characterUs() const { return characterUs_; }
    double timeOf(size_t bytes) const { return characterUs_ * static_cast<double>(bytes); }

    // The bytes go out back to back from startUs; returns when the last stop bit ends.
    double send(const Bytes& bytes, double startUs) {
        // A byte counts as arrived when its stop bit ends, hence i + 1. Each time is computed from
        // startUs, so rounding to whole microseconds does not add up over a frame.
        for (size_t i = 0; i < bytes.size(); ++i)
            arrivals_.push_back(
                {static_cast<uint64_t>(std::llround(startUs + timeOf(i + 1))), bytes[i]});
        return startUs + timeOf(bytes.size());
    }

    struct Arrival {
        uint64_t atUs;
        uint8_t byte;
    };
    const std::vector<Arrival>& arrivals() const { return arrivals_; }

private:
    double characterUs_;
    std::vector<Arrival> arrivals_;
};

// The adapter's reads: each poll instant, what has arrived since the last one.
std::vector<TimedChunk> adapterReads(const std::vector<Wire::Arrival>& arrivals, Random& random,
                                     uint32_t latencyMinMs, uint32_t latencyMaxMs) {
    std::vector<TimedChunk> chunks;
    // Without latency each byte is a chunk of its own, and no random numbers are drawn.
    if (latencyMaxMs == 0) {
        for (const Wire::Arrival& a : arrivals) chunks.push_back({a.atUs, {a.byte}});
        return chunks;
    }
    // A minimum above the maximum is lowered to it, since between needs its bounds in order.
    const uint32_t lowUs = std::min(latencyMinMs, latencyMaxMs) * 1000;
    const uint32_t highUs = latencyMaxMs * 1000;
    // The first poll falls at a random point, so the polls are not aligned with the first frame.
    uint64_t pollUs = random.between(0, highUs);
    for (size_t next = 0; next < arrivals.size();) {
        TimedChunk chunk{pollUs, {}};
        while (next < arrivals.size() && arrivals[next].atUs <= pollUs)
            chunk.bytes.push_back(arrivals[next++].byte);
        // A poll that finds nothing leaves no chunk, so no chunk is ever empty.
        if (!chunk.bytes.empty()) chunks.push_back(std::move(chunk));
        // Moves on by at least 1 us: with a minimum of 0 the draw can be 0.
        pollUs += std::max<uint32_t>(1, random.between(lowUs, highUs));
    }
    return chunks;
}

} // namespace

BusConversation makeBusConversation(const BusConversationOptions& options) {
    BusConversation conversation;
    // A baud rate of 0 would divide by zero in Wire, and an empty slave list would do so in the
    // round robin below; both give an empty conversation.
    if (options.baud == 0 || options.slaves.empty()) return conversation;
    Random random(options.seed);
    Wire wire(options);
    // The gap that separates frames in Modbus RTU: 3.5 characters, fixed at 1750 us above 19200
    // baud.
    const double silenceUs = options.baud > 19200 ? 1750.0 : 3.5 * wire.characterUs();
    // Long enough for the longest answer: the master only gives up on a slave that is silent.
    const double masterTimeoutUs = std::max(100000.0, 2 * wire.timeOf(256) + 20000.0);
    const double endUs = options.seconds * 1e6;

    uint64_t frames = 0;
    uint64_t answers = 0;
    // Sends one frame, with noise before it when its turn comes, and records it. Requests and
    // answers share the count, so garbageEvery 3 hits the second poll's request if the first was
    // answered. The noise pushes the frame back, and the recorded start is that of the frame
    // itself. The bytes are moved only after they were sent.
    const auto put = [&](Bytes bytes, bool request, bool goodCrc, double startUs) {
        if (options.garbageEvery && ++frames % options.garbageEvery == 0)
            startUs = wire.send(noiseBefore(random, bytes), startUs);
        const double stopUs = wire.send(bytes, startUs);
        conversation.frames.push_back({static_cast<uint64_t>(std::llround(startUs)),
                                       static_cast<uint64_t>(std::llround(stopUs)), request,
                                       goodCrc, std::move(bytes)});
        return stopUs;
    };

    double nowUs = silenceUs;
    // The end is checked only before a poll, so the last exchange may run past it.
    for (size_t poll = 0; nowUs < endUs; ++poll) {
        const uint8_t unit = options.slaves[poll % options.slaves.size()];
        Exchange e = nextExchange(random, unit);
        // Replaces the whole answer, so an echo or data already built is dropped. The function
        // code stays that of the request, with the exception flag added.
        if (random.percent(kExceptionPercent))
            e.answer = {unit, static_cast<uint8_t>(e.request[1] | fcExceptionFlag),
                        exceptionCodes[random.between(
                            0, static_cast<uint32_t>(std::size(exceptionCodes) - 1))]};
        // Drawn after the exception, so an exception answer can be lost too.
        if (random.percent(kSilentPercent)) e.answer.clear();

        const double requestEndUs = put(withCrc(e.request), true, true, nowUs);
        if (e.answer.empty()) {
            // A silent slave costs the full timeout; the random pause further down is skipped.
            nowUs = requestEndUs + masterTimeoutUs + silenceUs;
            continue;
        }
        Bytes answer = withCrc(e.answer);
        // Only answers that are really sent are counted, so silent polls do not shift which one is
        // spoiled.
        const bool badCrc = options.badCrcEvery && ++answers % options.badCrcEvery == 0;
        // XOR with a value from 1 to 255 always changes the last CRC byte; 0 is left out because
        // it would leave the CRC right.
        if (badCrc) answer.back() ^= static_cast<uint8_t>(random.between(1, 255));
        const double turnaroundUs = random.between(1000, 20000);
        const double answerEndUs =
            put(std::move(answer), false, !badCrc, requestEndUs + turnaroundUs);
        const double pauseUs =
            random.percent(kIdlePercent) ? random.between(50000, 300000) : random.between(0, 20000);
        // The silence is added on top of the pause, which can be 0, so the next request always
        // keeps the frame gap.
        nowUs = answerEndUs + silenceUs + pauseUs;
    }
    // Comes after all frames are made, so the latency options change only how the bytes are
    // grouped: the same seed gives the same frames with any latency.
    conversation.chunks =
        adapterReads(wire.arrivals(), random, options.latencyMinMs, options.latencyMaxMs);
    return conversation;
}

} // namespace tarvolin::sim
