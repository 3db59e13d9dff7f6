/*
 * Tests the passive listener at two levels. First, hand-made split frames go through listenedEvent
 * and the resulting events are compared field by field. Then a LineListener opens the device side
 * of a pseudo-terminal while the test writes to the master side, and a RecordingSink keeps copies
 * of what it reports. A simulated conversation supplies both the bytes to play and, through
 * expectedEvents, the events that must come out. The remaining tests cover starting, stopping,
 * refused ports and a port that disappears.
 */
#include <gtest/gtest.h>

#include "comm/crc16.h"
#include "monitor/line_listener.h"
#include "monitor/listened_event.h"
#include "sim/bus_conversation.h"
#include "support/pty_pair.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarvolin {
namespace {

using Bytes = std::vector<uint8_t>;
using Direction = TrafficEvent::Direction;


// The frame must hold at least its two CRC bytes; a shorter one would put the end before the
// beginning.
Bytes withoutCrc(const Bytes& frame) {
    return Bytes(frame.begin(), frame.end() - 2);
}

// What the store would keep of an event.
struct Kept {
    Direction direction;
    ResultCode result;
    bool last;
    uint32_t roundTripUs;
    Bytes request;
    Bytes bytes;
};

// Copies the request and the bytes, so that a Kept can be compared after the event and the buffers
// behind it are gone.
Kept keep(const TrafficEvent& e) {
    return {e.direction,
            e.result,
            e.lastOfTransaction,
            e.roundTripUs,
            Bytes(e.request.begin(), e.request.end()),
            Bytes(e.bytes.begin(), e.bytes.end())};
}

// Collects events for a test thread to wait on. The mutex guards kept_, and each new event wakes
// the waiter, which then looks at the whole list again.
class RecordingSink final : public TrafficSink {
public:
    void record(const TrafficEvent& event) override {
        std::lock_guard lock(mutex_);
        kept_.push_back(keep(event));
        changed_.notify_all();
    }
    // Waits until `done` holds for what was recorded, at most `limit`.
    bool waitUntil(const std::function<bool(const std::vector<Kept>&)>& done,
                   std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first sleep, so events recorded earlier count. It
        // runs with mutex_ held and must not call back into this sink, which would lock it twice.
        return changed_.wait_for(lock, limit, [&] { return done(kept_); });
    }
    std::vector<Kept> kept() {
        std::lock_guard lock(mutex_);
        return kept_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Kept> kept_;
};

const Bytes readRequest = withCrc({0x01, 0x03, 0x00, 0x6B, 0x00, 0x03});

SplitFrame splitFrame(SplitKind kind, Bytes bytes, bool crcOk = true, bool asAsked = true) {
    SplitFrame f;
    f.kind = kind;
    f.bytes = std::move(bytes);
    f.crcOk = crcOk;
    f.asAsked = asAsked;
    // All but a request belong to frame 0 and carry a round trip of 4200 µs, noise and the missing
    // answer included, so the test sees that the time is passed on for them too.
    f.pairedSeq = kind == SplitKind::request ? -1 : 0;
    f.roundTripUs = kind == SplitKind::request ? 0 : 4200;
    return f;
}

TEST(ListenedEvent, EachFrameBecomesTheEventTheLinkWouldReport) {
    const Bytes ok = withCrc({0x01, 0x03, 0x06, 0, 1, 0, 2, 0, 3});
    const Bytes exception = withCrc({0x01, 0x83, 0x02});
    const Bytes busy = withCrc({0x01, 0x83, 0x06});
    const Bytes shortAnswer = withCrc({0x01, 0x03, 0x02, 0, 1});
    const Bytes noise = {0xFF, 0x00, 0x13};
    struct Case {
        const char* what;
        SplitFrame frame;
        Direction direction;
        ResultCode result;
    };
    const Case cases[] = {
        {"request", splitFrame(SplitKind::request, readRequest), Direction::request, rcOk},
        {"answer", splitFrame(SplitKind::answer, ok), Direction::answer, rcOk},
        {"exception", splitFrame(SplitKind::answer, exception), Direction::answer, rcException},
        {"busy", splitFrame(SplitKind::answer, busy), Direction::answer, rcBusy},
        {"bad CRC", splitFrame(SplitKind::answer, ok, false), Direction::answer, rcCrcError},
        {"another length than asked", splitFrame(SplitKind::answer, shortAnswer, true, false),
         Direction::answer, rcWrongResponse},
        {"unanswered", splitFrame(SplitKind::noAnswer, {}, false), Direction::answer, rcTimeout},
        {"garbage", splitFrame(SplitKind::garbage, noise, false), Direction::answer,
         rcWrongResponse},
    };
    for (const Case& c : cases) {
        // The request goes in with its CRC and must come out without it, while the frame's own
        // bytes keep theirs.
        const Kept e = keep(listenedEvent(c.frame, readRequest, 1'765'000'000'000'000));
        EXPECT_EQ(e.direction, c.direction) << c.what;
        EXPECT_EQ(e.result, c.result) << c.what;
        EXPECT_EQ(e.bytes, c.frame.bytes) << c.what;
        EXPECT_EQ(e.request, withoutCrc(readRequest)) << c.what;
        EXPECT_EQ(e.last, c.direction == Direction::answer) << c.what;
        EXPECT_EQ(e.roundTripUs, c.direction == Direction::answer ? 4200u : 0u) << c.what;
    }
    SplitFrame slow = splitFrame(SplitKind::answer, ok);
    // More than 32 bits of microseconds can hold (4294967295): the time must stop at the maximum,
    // not wrap round to 705032704.
    slow.roundTripUs = 5'000'000'000;
    EXPECT_EQ(listenedEvent(slow, readRequest, 0).roundTripUs, UINT32_MAX);
    EXPECT_TRUE(listenedEvent(slow, {}, 0).request.empty());
}

// Writes each chunk on the master side of the pair when its time has come.
void play(const sim::BusConversation& conversation, int fd) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    size_t next = 0;
    while (next < conversation.chunks.size()) {
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds(conversation.chunks[next].atUs));
        // The clock is read again after the sleep. If the writer woke late, the chunks due by now
        // go out together in one write, so the playing catches up instead of falling further
        // behind.
        const uint64_t nowUs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
        Bytes due;
        for (; next < conversation.chunks.size() && conversation.chunks[next].atUs <= nowUs; ++next)
            due.insert(due.end(), conversation.chunks[next].bytes.begin(),
                       conversation.chunks[next].bytes.end());
        for (size_t written = 0; written < due.size();) {
            // The master side does not block: a full buffer gives EAGAIN, and a write may take
            // just part of the bytes. The loop goes on from the first unwritten byte once poll
            // reports room or 100 ms have passed.
            const ssize_t n = ::write(fd, due.data() + written, due.size() - written);
            if (n > 0) {
                written += static_cast<size_t>(n);
            } else {
                ASSERT_EQ(errno, EAGAIN);
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }
}

// The CRC comes first, because in a damaged frame neither the exception bit nor the code means
// anything. With a good CRC, 0x83 0x06 gives rcBusy and 0x83 0x02 gives rcException.
ResultCode resultOf(const sim::BusFrame& answer) {
    if (!answer.goodCrc) return rcCrcError;
    if (!(answer.bytes[1] & 0x80)) return rcOk;
    return answer.bytes[2] == 6 ? rcBusy : rcException;
}

// The events the store should get of a conversation, the noise left out.
std::vector<Kept> expectedEvents(const sim::BusConversation& c) {
    std::vector<Kept> expected;
    Bytes request;
    for (size_t i = 0; i < c.frames.size(); ++i) {
        const sim::BusFrame& f = c.frames[i];
        if (f.request) {
            request = withoutCrc(f.bytes);
            expected.push_back({Direction::request, rcOk, false, 0, request, f.bytes});
            // A request followed by another request, or by the end, got no answer, so its time-out
            // event goes right after it. Round trips stay 0 in this list, since the test does not
            // compare them.
            if (i + 1 == c.frames.size() || c.frames[i + 1].request)
                expected.push_back({Direction::answer, rcTimeout, true, 0, request, {}});
        } else {
            expected.push_back({Direction::answer, resultOf(f), true, 0, request, f.bytes});
        }
    }
    return expected;
}

// Garbage is reported as an answer with rcWrongResponse. resultOf never gives that result, so no
// expected event can be taken for noise.
bool isNoise(const Kept& e) {
    return e.direction == Direction::answer && e.result == rcWrongResponse;
}

TEST(LineListener, HearsAConversationOnAPseudoTerminalAndNeverWritesToIt) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    sim::BusConversationOptions o;
    o.baud = 115200;
    o.parityIndex = 2;
    o.seconds = 0.8;
    o.seed = 11;
    o.latencyMinMs = o.latencyMaxMs = 0;
    o.garbageEvery = 9;
    o.badCrcEvery = 5;
    const sim::BusConversation conversation = sim::makeBusConversation(o);
    const std::vector<Kept> expected = expectedEvents(conversation);

    RecordingSink sink;
    LineListener listener(sink);
    // Every function of the conversation has its lengths, so a loaded machine that holds the
    // writer back must not make its pauses count as silences.
    const ListenSettings settings{pty.devicePath(), o.baud, o.parityIndex, 200000, 600000};
    const ListenStart started = listener.start(settings);
    ASSERT_EQ(started.outcome, ListenOpen::opened) << started.error;
    play(conversation, pty.master());
    // Noise does not count here: it arrives between the other events in a number the test does not
    // predict.
    const auto heardAll = [&](const std::vector<Kept>& kept) {
        return static_cast<size_t>(std::count_if(kept.begin(), kept.end(), [](const Kept& e) {
                   return !isNoise(e);
               })) >= expected.size();
    };
    EXPECT_TRUE(sink.waitUntil(heardAll, std::chrono::seconds(5)));
    listener.stop();
    EXPECT_FALSE(listener.listening());

    std::vector<Kept> heard;
    size_t noise = 0;
    for (const Kept& e : sink.kept()) {
        if (isNoise(e)) {
            ++noise;
            EXPECT_TRUE(e.last);
        } else {
            heard.push_back(e);
        }
    }
    EXPECT_GT(noise, 0u);
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].direction, expected[i].direction) << "event " << i;
        EXPECT_EQ(heard[i].result, expected[i].result) << "event " << i;
        EXPECT_EQ(heard[i].bytes, expected[i].bytes) << "event " << i;
        EXPECT_EQ(heard[i].request, expected[i].request) << "event " << i;
        EXPECT_EQ(heard[i].last, expected[i].last) << "event " << i;
    }
    EXPECT_EQ(listener.bytesHeard(),
              std::accumulate(
                  conversation.chunks.begin(), conversation.chunks.end(), uint64_t{0},
                  [](uint64_t sum, const sim::TimedChunk& c) { return sum + c.bytes.size(); }));
    // Not a byte went the other way.
    uint8_t byte = 0;
    // A terminal left with echo on would send the played bytes back, and they would be read here.
    EXPECT_EQ(::read(pty.master(), &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST(LineListener, StopsAtOnceOnASilentLineFromAnotherThreadAndStartsAgain) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    RecordingSink sink;
    LineListener listener(sink);
    const ListenSettings settings{pty.devicePath(), 9600, 0};
    ASSERT_EQ(listener.start(settings).outcome, ListenOpen::opened);
    EXPECT_EQ(listener.start(settings).outcome, ListenOpen::alreadyListening);
    // Nothing is due on a silent line, so only the stop can end the listener's wait.
    std::promise<void> stopped;
    std::thread stopper([&] {
        listener.stop();
        stopped.set_value();
    });
    // A stop that hangs must fail the test and not block it, hence the bounded wait, and the
    // detach further down where a join would not return.
    const bool inTime =
        stopped.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(inTime);
    if (!inTime)
        stopper.detach();
    else
        stopper.join();
    EXPECT_FALSE(listener.listening());
    // The port is free again: the lock went with the stop.
    const ListenStart again = listener.start(settings);
    EXPECT_EQ(again.outcome, ListenOpen::opened) << again.error;
    const Bytes answer = withCrc({0x01, 0x03, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00, 0x09});
    // Eight bytes of request and eleven of answer go out in one write, so the listener has to cut
    // them apart without a pause between them.
    const Bytes both = [&] {
        Bytes b = readRequest;
        b.insert(b.end(), answer.begin(), answer.end());
        return b;
    }();
    ASSERT_EQ(::write(pty.master(), both.data(), both.size()), static_cast<ssize_t>(both.size()));
    EXPECT_TRUE(sink.waitUntil([](const std::vector<Kept>& k) { return k.size() == 2; },
                               std::chrono::seconds(5)));
    EXPECT_EQ(sink.kept().back().result, rcOk);
}

TEST(LineListener, TellsWhyAPortDoesNotOpen) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    struct Case {
        ListenSettings settings;
        ListenOpen outcome;
        int error;
    };
    // In order: no such file, a device that opens but is no terminal, a parity index that is
    // refused, a baud rate of 0. The last two use the same port that is opened successfully below,
    // so a failed start must leave it free.
    const Case cases[] = {
        {{"/nonexistent/ttyUSB9", 19200, 0}, ListenOpen::cannotOpen, ENOENT},
        {{"/dev/null", 19200, 0}, ListenOpen::cannotConfigure, ENOTTY},
        {{pty.devicePath(), 19200, 7}, ListenOpen::cannotConfigure, EINVAL},
        {{pty.devicePath(), 0, 0}, ListenOpen::cannotConfigure, EINVAL},
    };
    RecordingSink sink;
    for (const Case& c : cases) {
        LineListener listener(sink);
        const ListenStart got = listener.start(c.settings);
        EXPECT_EQ(got.outcome, c.outcome) << c.settings.portPath;
        EXPECT_EQ(got.error, c.error) << c.settings.portPath;
        EXPECT_FALSE(listener.listening());
    }
    // A port another listener (or the program's own Open) has is locked.
    LineListener first(sink);
    ASSERT_EQ(first.start({pty.devicePath(), 19200, 0}).outcome, ListenOpen::opened);
    LineListener second(sink);
    const ListenStart locked = second.start({pty.devicePath(), 19200, 0});
    EXPECT_EQ(locked.outcome, ListenOpen::cannotOpen);
    // flock gives EWOULDBLOCK for a lock someone holds; open gives EBUSY for a terminal in
    // exclusive mode. Either one says the port is taken.
    EXPECT_TRUE(locked.error == EWOULDBLOCK || locked.error == EBUSY) << locked.error;
}

TEST(LineListener, EndsByItselfWhenThePortGoesAway) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    RecordingSink sink;
    LineListener listener(sink);
    ASSERT_EQ(listener.start({pty.devicePath(), 19200, 0}).outcome, ListenOpen::opened);
    pty.unplug();
    // The end is noticed on the listener's side, with no call from the test, so the state is
    // polled for up to five seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (listener.listening() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(listener.listening());
    EXPECT_TRUE(listener.lost());
}

} // namespace
} // namespace tarvolin
