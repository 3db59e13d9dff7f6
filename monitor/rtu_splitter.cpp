#include "rtu_splitter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "comm/function_codes.h"
#include "comm/line_settings.h"

namespace tarvolin {

namespace {

constexpr uint8_t kHighestUnit = 247;
constexpr uint8_t kBroadcastUnit = 0;

// What the frames before tell of the next one. A line has one master: after a request comes its
// answer or the master's next request, after an answer the master's next request.
struct Context {
    bool waiting = false; // a request waits for its answer
    uint8_t unit = 0;
    uint8_t function = 0;
    size_t askedLength = 0;
    std::span<const uint8_t> request;
    // A request has been heard, so every answer from now on is the answer to one. Before it,
    // a listener that came in during an answer may hear that answer alone.
    bool heardRequest = false;

    bool answeredBy(std::span<const uint8_t> head) const {
        if (!waiting || head.empty() || head[0] != unit) return false;
        return head.size() < 2 || (head[1] & ~fcExceptionFlag) == function;
    }
    // The context once `frame` (whole, with a good CRC, or an answer) has been cut.
    Context after(FrameRole role, std::span<const uint8_t> frame) const {
        Context next;
        next.heardRequest = heardRequest || role == FrameRole::request;
        if (role == FrameRole::request && frame.size() >= 2 && frame[0] != kBroadcastUnit)
            next = {true, frame[0], frame[1], askedAnswerLength(frame), frame, true};
        return next;
    }
};

Context contextOf(const FramePairing& pairing) {
    const FramePairing::Waiting& w = pairing.waiting();
    return {w.open, w.unit, w.function, w.askedLength, w.request, pairing.heardRequest()};
}

// One reading of the bytes at the front: as a request or as an answer.
struct Reading {
    FrameRole role = FrameRole::request;
    FrameLength::Status status = FrameLength::Status::needMore;
    size_t length = 0;
    bool complete = false; // sized, and every byte of it is there
    bool crcOk = false;
    bool plausible = false;     // what a master sends, or an answer the context expects
    bool answers = false;       // an answer to the waiting request: its unit and function
    bool lengthAsAsked = false; // ... with the length it asked for, or a protocol exception
    bool asAsked = false;       // ... whole, with a good CRC, and what it asked for
    bool echoes = false;        // ... whole, and a write's echo of it, whatever its CRC
};

Reading read(std::span<const uint8_t> head, FrameRole role, const Context& context) {
    Reading r;
    r.role = role;
    const FrameLength length = rtuFrameLength(head, role);
    r.status = length.status;
    r.length = length.length;
    const bool sized = r.status == FrameLength::Status::known;
    r.complete = sized && r.length <= head.size();
    const auto own = head.first(std::min(head.size(), sized ? r.length : maxRtuFrame));
    r.crcOk = r.complete && rtuCrcOk(own);
    r.answers = role == FrameRole::answer && context.answeredBy(head);
    r.plausible = role == FrameRole::request ? plausibleRequest(own)
                  : r.answers                ? true
                              : !context.waiting && !context.heardRequest && plausibleAnswer(own);
    if (!r.answers || !sized) return r;
    const bool exception = head[1] & fcExceptionFlag;
    r.lengthAsAsked = exception ? plausibleException(head)
                                : context.askedLength == 0 || r.length == context.askedLength;
    r.asAsked = r.complete && r.crcOk && answerAsAsked(context.request, own);
    r.echoes = r.complete && echoesRequest(context.request, own);
    return r;
}

// The readings to try, the likelier first: right after a request, the bytes of its unit with
// its function code are its answer.
std::array<FrameRole, 2> rolesFor(std::span<const uint8_t> head, const Context& context) {
    if (context.answeredBy(head)) return {FrameRole::answer, FrameRole::request};
    return {FrameRole::request, FrameRole::answer};
}

bool goodFrame(const Reading& r) {
    return r.complete && r.crcOk && r.plausible;
}

// More bytes could still make it a frame: `head` (the bytes from where the reading begins) is
// shorter than any frame can be.
bool worthWaiting(const Reading& r, std::span<const uint8_t> head, bool silent) {
    const bool short_ = r.status == FrameLength::Status::needMore ||
                        (r.status == FrameLength::Status::known && !r.complete);
    return !silent && short_ && r.plausible && head.size() < maxRtuFrame;
}

// The answer the waiting request asked for, whole, with a bad CRC: the master's CRC error.
bool badAnswer(const Reading& r) {
    return r.answers && r.complete && !r.crcOk && r.lengthAsAsked;
}

struct Cut {
    enum class What : uint8_t { wait, frame, garbage };
    What what = What::wait;
    SplitKind kind = SplitKind::garbage;
    size_t length = 0;
    bool crcOk = false;
};

constexpr Cut waitForMore{};

Cut frameCut(FrameRole role, size_t length, bool crcOk) {
    return {Cut::What::frame, role == FrameRole::request ? SplitKind::request : SplitKind::answer,
            length, crcOk};
}

Cut frameCut(const Reading& r) {
    return frameCut(r.role, r.length, r.crcOk);
}

Cut garbageCut(size_t length) {
    return {Cut::What::garbage, SplitKind::garbage, length, false};
}

enum class Confirmed : uint8_t { yes, notYet, no };

// Noise that may stand between two frames: a transmitter that glitches as it switches on puts a
// byte or two before its frame.
constexpr size_t kNoiseBetween = 16;

// Whether what follows the frame `r` read at the front bears out that it ends where its
// lengths say: the next frame (for a request, its answer) begins there, or at most `noise` bytes
// later, or the line falls silent. Noise often holds a unit and a function code, now and then a
// CRC that checks by chance; a second frame right behind the first does not come by chance.
// `after`: how many bytes of noise stand between the two.
struct Bearing {
    Confirmed end = Confirmed::no;
    size_t after = 0;
};

Bearing endConfirmed(std::span<const uint8_t> bytes, const Reading& r, const Context& context,
                     bool silent, size_t noise) {
    const auto next = bytes.subspan(r.length);
    const Context then = context.after(r.role, bytes.first(r.length));
    bool coming = false;
    for (size_t k = 0; k < std::min(next.size(), noise + 1); ++k) {
        const auto tail = next.subspan(k);
        for (const FrameRole role : rolesFor(tail, then)) {
            const Reading n = read(tail, role, then);
            if (goodFrame(n) || badAnswer(n)) return {Confirmed::yes, k};
            coming = coming || worthWaiting(n, tail, silent);
        }
    }
    if (next.size() <= noise) return {silent ? Confirmed::yes : Confirmed::notYet, next.size()};
    return {coming ? Confirmed::notYet : Confirmed::no, 0};
}

bool isException(std::span<const uint8_t> head) {
    return head.size() >= 2 && (head[1] & fcExceptionFlag);
}

struct Rival {
    size_t at = 0;
    Confirmed end = Confirmed::no;
};

// The first reading in [from, to) that could take the place of the frame `r` at the front, and
// whether the frame right behind it bears it out. A rival is no weaker than `r` (a good CRC, or
// both bad). One that begins inside `r` is any frame (with `answersOnly`, an answer to the
// waiting request; with `insideOnlyEchoes`, the echo of a write that `r` is not) that ends by
// `end`, where the frame that bears `r` out begins; one that begins after it is another answer
// to the request `r` answers, which has only one.
Rival rivalOf(std::span<const uint8_t> bytes, const Reading& r, const Context& context, bool silent,
              size_t from, size_t to, size_t end, bool answersOnly, bool insideOnlyEchoes) {
    for (size_t k = from; k < std::min(to, bytes.size()); ++k) {
        const auto head = bytes.subspan(k);
        for (const FrameRole role : rolesFor(head, context)) {
            const Reading c = read(head, role, context);
            const bool overruns = c.status == FrameLength::Status::known && k + c.length > end;
            if (k < r.length && (overruns || (insideOnlyEchoes && !(c.echoes && !r.echoes))))
                continue;
            // The frame that bears `r` out is a good frame read after `r`: as the other answer
            // it has to be a good one too.
            if (k == end && !c.crcOk) continue;
            // The answer the waiting request asked for, still coming, inside a bad one.
            const bool coming = c.answers && worthWaiting(c, head, silent) &&
                                (c.status == FrameLength::Status::needMore || c.lengthAsAsked);
            if (!r.crcOk && coming) return {k, Confirmed::notYet};
            if (!goodFrame(c) && !badAnswer(c)) continue;
            if (r.crcOk && !c.crcOk) continue;
            // Between two bad answers, an exception (unit and function code) says less than a
            // positive answer (and its length or byte count).
            if (!r.crcOk && !c.crcOk && isException(bytes.subspan(k)) && !isException(bytes))
                continue;
            const bool sameRequest = r.answers && c.answers && (c.asAsked || badAnswer(c));
            if ((k >= r.length || answersOnly) && !sameRequest) continue;
            const Confirmed verdict = endConfirmed(head, c, context, silent, 0).end;
            if (verdict != Confirmed::no) return {k, verdict};
        }
    }
    return {};
}

// An answer to the waiting request, whole, with a good CRC and as asked, that begins inside the
// answer `r` at the front: the bytes before it were noise that began with the unit and function.
size_t goodAnswerInside(std::span<const uint8_t> bytes, const Reading& r, const Context& context) {
    for (size_t k = 1; k < std::min(r.length, bytes.size()); ++k)
        if (read(bytes.subspan(k), FrameRole::answer, context).asAsked) return k;
    return 0;
}

// A frame at the front stands where a frame was due (right after a request or a frame) when its
// CRC checks, and wherever the frame right behind it bears it out, unless, after noise with a
// bad CRC, a good answer to the same request right behind it is the one. Otherwise it stands
// where a frame a few bytes of noise later bears it out and no rival that the frame right
// behind it bears out takes its place; an answer with a bad CRC where the answer was due stands
// also when nothing bears it out, unless such a rival begins inside it.
std::optional<Cut> borneOut(std::span<const uint8_t> bytes, const Reading& r,
                            const Context& context, bool silent, bool boundary) {
    if (boundary && r.crcOk) return frameCut(r);
    if (r.answers)
        if (const size_t k = goodAnswerInside(bytes, r, context)) return garbageCut(k);
    const Bearing strict = endConfirmed(bytes, r, context, silent, 0);
    if (strict.end == Confirmed::yes && (r.crcOk || boundary)) return frameCut(r);
    const Bearing bearing = strict.end == Confirmed::yes
                                ? strict
                                : endConfirmed(bytes, r, context, silent, kNoiseBetween);
    const Confirmed end = bearing.end;
    if (end == Confirmed::notYet) return waitForMore;
    if (end == Confirmed::no && !boundary) return std::nullopt;
    // Rivals begin inside r, or in the noise between r and the frame that bears it out. Where
    // the answer was due and something bears it out, a rival inside it has to be the echo of a
    // write that r is not: r's own bytes often hold a unit and a function code.
    const bool echoesOnly = boundary && end == Confirmed::yes;
    const size_t noise = end == Confirmed::yes ? bearing.after : kNoiseBetween;
    const size_t rivalsEnd = end == Confirmed::yes ? r.length + bearing.after : SIZE_MAX;
    const Rival rival = rivalOf(bytes, r, context, silent, 1, r.length + noise + 1, rivalsEnd,
                                boundary, echoesOnly);
    if (rival.end == Confirmed::notYet) return waitForMore;
    if (rival.end == Confirmed::yes)
        return rival.at < r.length ? std::optional<Cut>(garbageCut(rival.at)) : std::nullopt;
    return frameCut(r);
}

// Where a frame may begin after garbage: a frame whose CRC checks, or an answer with a bad CRC,
// that what follows does not belie, or the start of one still coming.
bool mayBegin(std::span<const uint8_t> head, const Context& context, bool silent) {
    for (const FrameRole role : rolesFor(head, context)) {
        const Reading r = read(head, role, context);
        if (worthWaiting(r, head, silent)) return true;
        if ((goodFrame(r) || badAnswer(r)) &&
            endConfirmed(head, r, context, silent, kNoiseBetween).end != Confirmed::no)
            return true;
    }
    return false;
}

// The first place from `from` on where a whole frame with a good CRC begins; 0 for none.
size_t nextGoodFrame(std::span<const uint8_t> bytes, size_t from, const Context& context) {
    for (size_t k = from; k < bytes.size(); ++k)
        for (const FrameRole role : rolesFor(bytes.subspan(k), context))
            if (goodFrame(read(bytes.subspan(k), role, context))) return k;
    return 0;
}

// A frame the CRC confirms where its lengths end it. The likelier reading wins, unless it
// answers the waiting request otherwise than asked while the other reading is a good request:
// a master that gave up on a slave asks it again, and a request of the same function can have
// the layout of its answer. A reading still short that could become a frame is waited for.
// After noise, what follows has to bear the frame out.
std::optional<Cut> confirmedFrame(std::span<const uint8_t> bytes, const Context& context,
                                  bool silent, bool boundary) {
    const auto roles = rolesFor(bytes, context);
    const Reading first = read(bytes, roles[0], context);
    const Reading second = read(bytes, roles[1], context);
    const bool otherwiseThanAsked = first.answers && !first.asAsked;
    if (first.complete && first.crcOk) {
        const Reading& taken = otherwiseThanAsked && goodFrame(second) ? second : first;
        return borneOut(bytes, taken, context, silent, boundary);
    }
    if (worthWaiting(first, bytes, silent)) {
        if (first.answers && !first.lengthAsAsked && goodFrame(second))
            return borneOut(bytes, second, context, silent, boundary);
        return waitForMore;
    }
    if (goodFrame(second)) {
        // An answer with a bad CRC that the frame right behind it bears out is likelier than a
        // request in its bytes whose CRC checks by chance.
        const auto strict = [&](const Reading& r) {
            return endConfirmed(bytes, r, context, silent, 0).end == Confirmed::yes;
        };
        if (badAnswer(first) && strict(first) && !strict(second)) return std::nullopt;
        return borneOut(bytes, second, context, silent, boundary);
    }
    if (worthWaiting(second, bytes, silent)) return waitForMore;
    return std::nullopt;
}

// A frame whose function code does not size it: it ends where the next good frame begins, or
// at the silence. Only a request to a unit a master can address, or an answer to the waiting
// request, is taken so; none when the bytes are no such frame.
std::optional<Cut> unsizedFrame(std::span<const uint8_t> bytes, const Context& context,
                                bool silent) {
    if (bytes.size() < 2) return std::nullopt;
    const bool answers = context.answeredBy(bytes);
    const FrameRole role = answers ? FrameRole::answer : FrameRole::request;
    if (rtuFrameLength(bytes, role).status != FrameLength::Status::unknown) return std::nullopt;
    if (!answers && (bytes[0] > kHighestUnit || (bytes[1] & fcExceptionFlag))) return std::nullopt;
    constexpr size_t shortest = 4;
    size_t end = nextGoodFrame(bytes, 1, context);
    // A good frame that begins before a frame could end here: these bytes are noise before it.
    if (end != 0 && end < shortest) return std::nullopt;
    if (end == 0 && silent) end = bytes.size();
    if (end == 0) {
        if (bytes.size() < maxRtuFrame) return waitForMore;
        return std::nullopt;
    }
    if (end < shortest || end > maxRtuFrame) return std::nullopt;
    const bool crcOk = rtuCrcOk(bytes.first(end));
    if (crcOk || answers) return frameCut(role, end, crcOk);
    return std::nullopt;
}

// What the bytes at the front are. `silent`: the line has been quiet since the last of them.
// `boundary`: a frame or a silence came right before them, not garbage.
Cut nextCut(std::span<const uint8_t> bytes, const Context& context, bool silent, bool boundary) {
    if (const std::optional<Cut> frame = confirmedFrame(bytes, context, silent, boundary))
        return *frame;
    // An answer with a bad CRC: the master's CRC error.
    for (const FrameRole role : rolesFor(bytes, context)) {
        const Reading r = read(bytes, role, context);
        if (!badAnswer(r)) continue;
        if (const std::optional<Cut> bad = borneOut(bytes, r, context, silent, boundary))
            return *bad;
    }
    if (const std::optional<Cut> unsized = unsizedFrame(bytes, context, silent)) return *unsized;
    // Garbage: hunt byte by byte for where a frame may begin.
    for (size_t k = 1; k < bytes.size(); ++k)
        if (mayBegin(bytes.subspan(k), context, silent)) return garbageCut(k);
    return garbageCut(bytes.size());
}

} // namespace

uint64_t frameSilenceUs(uint32_t baud, uint8_t parityIndex) {
    constexpr uint32_t fixedAbove = 19200;
    constexpr uint64_t fixedSilenceUs = 1750;
    if (baud == 0) return 0;
    if (baud > fixedAbove) return fixedSilenceUs;
    return (uint64_t{characterBits(parityIndex)} * 3500000 + baud - 1) / baud;
}

RtuSplitter::RtuSplitter(const SplitterSettings& settings)
    : silenceUs_(frameSilenceUs(settings.baud, settings.parityIndex) + settings.toleranceUs),
      pairing_(settings.answerTimeoutUs) {
    bytes_.reserve(kBufferLimit);
    times_.reserve(kBufferLimit);
}

void RtuSplitter::feed(uint64_t atUs, std::span<const uint8_t> bytes) {
    advance(atUs);
    while (!bytes.empty()) {
        // decide() waits only with room left, so there is always room for more.
        const size_t room = kBufferLimit - bytes_.size();
        const auto part = bytes.first(std::min(room, bytes.size()));
        bytes_.insert(bytes_.end(), part.begin(), part.end());
        times_.insert(times_.end(), part.size(), atUs);
        bytes = bytes.subspan(part.size());
        decide(false);
    }
}

void RtuSplitter::advance(uint64_t nowUs) {
    const bool holding = !bytes_.empty() || !garbage_.empty();
    const uint64_t lastUs = !bytes_.empty() ? times_.back() : garbageEndUs_;
    if (holding && nowUs >= lastUs + silenceUs_) decide(true);
    if (bytes_.empty() && garbage_.empty()) pairing_.timeOut(nowUs);
}

uint64_t RtuSplitter::wakeAtUs() const {
    if (!bytes_.empty()) return times_.back() + silenceUs_;
    if (!garbage_.empty()) return garbageEndUs_ + silenceUs_;
    return pairing_.timeOutAtUs();
}

std::vector<SplitFrame> RtuSplitter::take() {
    return pairing_.take();
}

void RtuSplitter::decide(bool silent) {
    while (!bytes_.empty()) {
        Cut c = nextCut(bytes_, contextOf(pairing_), silent, boundary_);
        // Nothing that is still coming can make a frame of bytes that fill the buffer: they are
        // decided as if the line had fallen silent.
        if (c.what == Cut::What::wait && bytes_.size() >= kBufferLimit)
            c = nextCut(bytes_, contextOf(pairing_), true, boundary_);
        if (c.what == Cut::What::wait) return;
        if (c.what == Cut::What::garbage) {
            noteGarbage(c.length);
        } else {
            flushGarbage();
            cut(c.length, c.kind, c.crcOk);
        }
        boundary_ = c.what == Cut::What::frame;
    }
    if (silent) {
        flushGarbage();
        boundary_ = true;
    }
}

void RtuSplitter::cut(size_t length, SplitKind kind, bool crcOk) {
    pairing_.add(kind, std::span<const uint8_t>(bytes_).first(length), times_.front(),
                 times_[length - 1], crcOk);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(length));
    times_.erase(times_.begin(), times_.begin() + static_cast<ptrdiff_t>(length));
}

void RtuSplitter::noteGarbage(size_t length) {
    while (length > 0) {
        if (garbage_.empty()) garbageStartUs_ = times_.front();
        const size_t part = std::min(length, maxRtuFrame - garbage_.size());
        garbage_.insert(garbage_.end(), bytes_.begin(),
                        bytes_.begin() + static_cast<ptrdiff_t>(part));
        garbageEndUs_ = times_[part - 1];
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(part));
        times_.erase(times_.begin(), times_.begin() + static_cast<ptrdiff_t>(part));
        length -= part;
        if (garbage_.size() == maxRtuFrame) flushGarbage();
    }
}

void RtuSplitter::flushGarbage() {
    if (garbage_.empty()) return;
    pairing_.add(SplitKind::garbage, garbage_, garbageStartUs_, garbageEndUs_, false);
    garbage_.clear();
}

std::vector<SplitFrame> splitByGapsOnly(std::span<const TimedBytes> reads, uint64_t gapUs,
                                        uint32_t answerTimeoutUs) {
    FramePairing pairing(answerTimeoutUs);
    std::vector<uint8_t> piece;
    uint64_t startUs = 0;
    uint64_t endUs = 0;
    const auto close = [&] {
        if (piece.empty()) return;
        const bool fits = piece.size() >= 4 && piece.size() <= maxRtuFrame;
        const SplitKind kind = !fits                           ? SplitKind::garbage
                               : pairing.answersWaiting(piece) ? SplitKind::answer
                                                               : SplitKind::request;
        pairing.add(kind, piece, startUs, endUs, fits && rtuCrcOk(piece));
        piece.clear();
    };
    for (const TimedBytes& r : reads) {
        if (r.bytes.empty()) continue;
        if (!piece.empty() && r.atUs - endUs > gapUs) close();
        if (piece.empty()) {
            pairing.timeOut(r.atUs);
            startUs = r.atUs;
        }
        piece.insert(piece.end(), r.bytes.begin(), r.bytes.end());
        endUs = r.atUs;
    }
    close();
    pairing.timeOut(UINT64_MAX);
    return pairing.take();
}

} // namespace tarvolin
