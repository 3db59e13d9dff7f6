// A bus playback onto the pseudo-terminal, read at its terminal side: in-process and by the
// program.
#include "sim/bus_conversation.h"
#include "sim_peer.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sys/wait.h>

namespace tarvolin::sim::test {
namespace {

Bytes concatenated(const BusConversation& conversation) {
    Bytes all;
    for (const TimedChunk& c : conversation.chunks)
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}

// Index of the first byte that differs, or the shorter size.
std::size_t firstDifference(const Bytes& a, const Bytes& b) {
    const auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<std::size_t>(m.first - a.begin());
}

TEST(BusPlaybackAtThePty, TheListenerReadsTheChunksInOrderAndNoneEarly) {
    std::promise<void> finished;
    SimulatorOptions options = testOptions();
    options.tcp = false;
    options.stationUnits = {1, 7};
    options.station.virtualUnits = {2, 3};
    BusPlaybackOptions play;
    play.seconds = 1;
    play.seed = 5;
    play.latencyMinMs = play.latencyMaxMs = 0;
    play.garbageEvery = 3;
    play.badCrcEvery = 4;
    play.line = {115200, 2};
    options.playBus = play;
    Simulator sim(options);
    sim.setPlaybackFinished([&] { finished.set_value(); });
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;

    BusConversationOptions expected;
    expected.baud = 115200;
    expected.parityIndex = 2;
    expected.slaves = {1, 7, 2, 3};
    expected.seconds = 1;
    expected.seed = 5;
    expected.latencyMinMs = expected.latencyMaxMs = 0;
    expected.garbageEvery = 3;
    expected.badCrcEvery = 4;
    const BusConversation conversation = makeBusConversation(expected);
    const Bytes all = concatenated(conversation);
    ASSERT_FALSE(all.empty());

    const auto opened = std::chrono::steady_clock::now();
    const int term = openTerminal(sim.ptyPath());
    ASSERT_GE(term, 0);
    const Bytes got = readUntil(term, [&](const Bytes& in) { return in.size() >= all.size(); });
    const auto last = std::chrono::steady_clock::now();
    EXPECT_EQ(got.size(), all.size());
    EXPECT_EQ(firstDifference(got, all), all.size());
    // The playback starts once the terminal is open, and the last chunk is not written before
    // its time.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(last - opened).count(),
              static_cast<int64_t>(conversation.chunks.back().atUs));
    EXPECT_EQ(finished.get_future().wait_for(std::chrono::milliseconds(kWaitMs)),
              std::future_status::ready);
    EXPECT_EQ(sim.playedBytes(), all.size());
    close(term);
}

TEST(BusPlaybackAtThePty, AnEndlessPlaybackStopsWhenTheSimulatorDoes) {
    SimulatorOptions options = testOptions();
    options.tcp = false;
    options.playBus = BusPlaybackOptions{};
    Simulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    const int term = openTerminal(sim.ptyPath());
    ASSERT_GE(term, 0);
    Bytes got = readUntil(term, [](const Bytes& in) { return in.size() >= 64; });
    sim.stop();
    // The master side is closed: the listener gets the end (what it had not read yet is lost,
    // as when a line is cut).
    bool closed = false;
    const Bytes rest = readUntil(
        term, [](const Bytes&) { return false; }, &closed);
    EXPECT_TRUE(closed);
    close(term);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_GE(got.size(), 64u);
    EXPECT_LE(got.size(), sim.playedBytes());

    // An endless run begins with a stretch of 10 seconds at the seed given, here the defaults,
    // among the station and its virtual units 2 to 11.
    BusConversationOptions first;
    first.slaves = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    first.seconds = 10;
    const Bytes expected = concatenated(makeBusConversation(first));
    ASSERT_GE(expected.size(), got.size());
    EXPECT_EQ(firstDifference(got, expected), got.size());
}

// The program plays a given length to whoever opens its terminal, then stops by itself.
TEST(BusPlaybackProgram, PlaysItsSecondsAndStops) {
    const std::string link = freshLinkPath();
    ASSERT_FALSE(link.empty());
    const StartedProgram sim =
        startProgram(TARVOLIN_SIM_PROGRAM, {"--no-tcp", "--pty-link", link, "--baud", "115200",
                                            "--play-bus", "--play-seconds", "0.5",
                                            "--play-latency", "0-0"});
    ASSERT_GT(sim.pid, 0);
    const pid_t pid = sim.pid;
    const Bytes banner = readUntil(
        sim.out, [](const Bytes& in) { return std::count(in.begin(), in.end(), '\n') >= 1; });
    const std::string text(banner.begin(), banner.end());
    EXPECT_NE(text.find("Bus playback on /dev/pts/"), std::string::npos) << text;

    BusConversationOptions expected;
    expected.baud = 115200;
    expected.slaves = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    expected.seconds = 0.5;
    expected.latencyMinMs = expected.latencyMaxMs = 0;
    const Bytes all = concatenated(makeBusConversation(expected));
    const int term = openTerminal(link);
    ASSERT_GE(term, 0);
    bool closed = false;
    const Bytes got = readUntil(
        term, [](const Bytes&) { return false; }, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(got.size(), all.size());
    EXPECT_EQ(firstDifference(got, all), all.size());
    close(term);

    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const Bytes rest = readUntil(sim.out, [](const Bytes&) { return false; });
    const std::string tail(rest.begin(), rest.end());
    EXPECT_NE(tail.find("bus playback finished\nstopped\n"), std::string::npos) << tail;
    close(sim.out);
    rmdir(link.substr(0, link.rfind('/')).c_str());
}

} // namespace
} // namespace tarvolin::sim::test
