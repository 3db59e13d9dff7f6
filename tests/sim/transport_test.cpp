// The simulator's transports at real peers: loopback TCP clients and the terminal side of its
// pseudo-terminal.
#include "comm/crc16.h"
#include "sim_peer.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

namespace tarvolin::sim::test {
namespace {

Bytes rtu(const std::string& text) {
    const Bytes frame = hex(text);
    return rtuFrame(frame[0], std::span(frame).subspan(1));
}

class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        trace.attach(sim);
        std::string error;
        ASSERT_TRUE(sim.start(error)) << error;
    }
    TraceRecorder trace; // outlives the simulator, whose thread traces into it until it stops
    Simulator sim{testOptions()};
};

TEST_F(Transport, TcpClientsAreServedApartAndBadOnesDropped) {
    const int split = connectTcp(sim.tcpPort());
    const int pipelined = connectTcp(sim.tcpPort());
    const int wrongProtocol = connectTcp(sim.tcpPort());
    const int absurdLength = connectTcp(sim.tcpPort());
    ASSERT_GE(split, 0);
    ASSERT_GE(absurdLength, 0);

    // Half a request waits in its buffer while others are served.
    ASSERT_TRUE(sendAll(split, hex("00 01 00 00 00")));
    ASSERT_TRUE(sendAll(wrongProtocol, hex("00 01 00 07 00 06 01 04 00 00 00 01")));
    ASSERT_TRUE(sendAll(absurdLength, hex("00 01 00 00 ff ff 01 04")));
    ASSERT_TRUE(sendAll(pipelined, hex("00 0a 00 00 00 06 01 04 00 00 00 02 "
                                       "00 0b 00 00 00 06 01 04 00 06 00 01")));
    const Bytes two = readUntil(pipelined, [](const Bytes& in) { return in.size() >= 13 + 11; });
    ASSERT_EQ(two.size(), 24u);
    EXPECT_EQ(hexBytes(Bytes(two.begin(), two.begin() + 13)),
              "00 0a 00 00 00 07 01 04 04 99 07 70 01");
    EXPECT_EQ(hexBytes(Bytes(two.begin() + 13, two.begin() + 22)), "00 0b 00 00 00 05 01 04 02");

    bool closed = false;
    EXPECT_TRUE(readMbap(wrongProtocol, &closed).empty());
    EXPECT_TRUE(closed);
    closed = false;
    EXPECT_TRUE(readMbap(absurdLength, &closed).empty());
    EXPECT_TRUE(closed);

    ASSERT_TRUE(sendAll(split, hex("06 01 04 00 08 00 01")));
    EXPECT_EQ(hexBytes(readMbap(split)), "00 01 00 00 00 05 01 04 02 00 18");
    for (int fd : {split, pipelined, wrongProtocol, absurdLength}) close(fd);
}

TEST_F(Transport, PtyAnswersRtuFrames) {
    const int term = openTerminal(sim.ptyPath());
    ASSERT_GE(term, 0);
    ASSERT_TRUE(sendAll(term, rtu("01 04 00 00 00 02")));
    EXPECT_EQ(hexBytes(readRtu(term)), hexBytes(rtu("01 04 04 99 07 70 01")));

    // A damaged frame is dropped; the next one is answered.
    Bytes bad = rtu("01 04 00 00 00 01");
    bad[6] ^= 0xFF;
    ASSERT_TRUE(sendAll(term, bad));
    ASSERT_TRUE(trace.waitFor("frame dropped"));
    ASSERT_TRUE(sendAll(term, rtu("01 04 00 08 00 01")));
    EXPECT_EQ(hexBytes(readRtu(term)), hexBytes(rtu("01 04 02 00 18")));

    // A function code that does not tell its length ends with silence; exception 1 for an
    // MEI type the station does not have.
    ASSERT_TRUE(sendAll(term, rtu("01 2b 0d 01 00")));
    EXPECT_EQ(hexBytes(readRtu(term)), hexBytes(rtu("01 ab 01")));
    close(term);

    // The terminal can be opened again after the program closed it.
    const int again = openTerminal(sim.ptyPath());
    ASSERT_GE(again, 0);
    ASSERT_TRUE(sendAll(again, rtu("01 04 00 09 00 01")));
    EXPECT_EQ(hexBytes(readRtu(again)), hexBytes(rtu("01 04 02 00 03")));
    close(again);
}

TEST_F(Transport, FaultsOnDemand) {
    const int fd = connectTcp(sim.tcpPort());
    ASSERT_GE(fd, 0);
    // Every second request busy, and not carried out.
    sim.setFaults({.busyEvery = 2});
    ASSERT_TRUE(sendAll(fd, hex("00 01 00 00 00 06 01 04 00 08 00 01")));
    EXPECT_EQ(hexBytes(readMbap(fd)), "00 01 00 00 00 05 01 04 02 00 18");
    ASSERT_TRUE(sendAll(fd, hex("00 02 00 00 00 09 01 10 00 d0 00 01 02 00 63")));
    EXPECT_EQ(hexBytes(readMbap(fd)), "00 02 00 00 00 03 01 90 06");
    EXPECT_EQ(sim.withStation([](Station& s) { return s.reg(0xd0); }), 500);

    // Silence: the first request goes unanswered, the next one after the faults are off is.
    sim.setFaults({.silentEvery = 1});
    ASSERT_TRUE(sendAll(fd, hex("00 03 00 00 00 06 01 04 00 08 00 01")));
    ASSERT_TRUE(trace.waitFor("silent by fault"));
    sim.setFaults({.delayMs = 50, .singleBytes = true, .closeAfter = 2});
    ASSERT_TRUE(sendAll(fd, hex("00 04 00 00 00 06 01 04 00 00 00 02")));
    EXPECT_EQ(hexBytes(readMbap(fd)), "00 04 00 00 00 07 01 04 04 99 07 70 01");
    // The second answer closes the connection.
    ASSERT_TRUE(sendAll(fd, hex("00 05 00 00 00 06 01 04 00 09 00 01")));
    bool closed = false;
    EXPECT_EQ(hexBytes(readMbap(fd, &closed)), "00 05 00 00 00 05 01 04 02 00 03");
    readMbap(fd, &closed);
    EXPECT_TRUE(closed);
    close(fd);

    // On the serial line: a corrupted CRC.
    sim.setFaults({.corruptEvery = 1});
    const int term = openTerminal(sim.ptyPath());
    ASSERT_TRUE(sendAll(term, rtu("01 04 00 09 00 01")));
    const Bytes answer = readRtu(term);
    ASSERT_EQ(answer.size(), 7u);
    EXPECT_NE(crc16(answer.data(), answer.size()), 0);
    close(term);
}

TEST(TransportStart, ClearErrorsWhenEndpointsCannotBeOpened) {
    Simulator first(testOptions());
    std::string error;
    ASSERT_TRUE(first.start(error)) << error;
    SimulatorOptions same = testOptions();
    same.pty = false;
    same.tcpPort = first.tcpPort();
    Simulator second(same);
    EXPECT_FALSE(second.start(error));
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:"), std::string::npos) << error;

    char dir[] = "/tmp/tarvolin-sim-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string file = std::string(dir) + "/plain";
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
    SimulatorOptions linked = testOptions();
    linked.tcp = false;
    linked.ptyLink = file;
    Simulator third(linked);
    EXPECT_FALSE(third.start(error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    std::remove(file.c_str());
    rmdir(dir);
}

// Its connections left in TIME_WAIT must not keep a restarted simulator off its address.
TEST(TransportStart, AStoppedSimulatorCanStartAgainOnItsAddressAtOnce) {
    SimulatorOptions options = testOptions();
    options.pty = false;
    uint16_t port = 0;
    {
        Simulator first(options);
        std::string error;
        ASSERT_TRUE(first.start(error)) << error;
        port = first.tcpPort();
        const int fd = connectTcp(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, hex("00 01 00 00 00 06 01 04 00 09 00 01")));
        EXPECT_EQ(hexBytes(readMbap(fd)), "00 01 00 00 00 05 01 04 02 00 03");
        first.stop(); // the simulator closes the connection first
        close(fd);
    }
    options.tcpPort = port;
    Simulator again(options);
    std::string error;
    EXPECT_TRUE(again.start(error)) << error;
}

// The program itself: prints where it serves, answers, stops cleanly on SIGTERM and removes
// its link.
TEST(TransportProgram, StartsServesAndStops) {
    const std::string link = freshLinkPath();
    ASSERT_FALSE(link.empty());
    const StartedProgram sim =
        startProgram(TARVOLIN_SIM_PROGRAM, {"--tcp", "127.0.0.1:0", "--pty-link", link});
    ASSERT_GT(sim.pid, 0);
    const pid_t pid = sim.pid;
    const Bytes banner = readUntil(
        sim.out, [](const Bytes& in) { return std::count(in.begin(), in.end(), '\n') >= 2; });
    const std::string text(banner.begin(), banner.end());
    const std::size_t colon = text.find("127.0.0.1:");
    ASSERT_NE(colon, std::string::npos) << text;
    EXPECT_NE(text.find("(linked at " + link + ")"), std::string::npos) << text;
    const uint16_t port = static_cast<uint16_t>(std::atoi(text.c_str() + colon + 10));

    const int fd = connectTcp(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, hex("00 01 00 00 00 06 01 04 00 09 00 01")));
    EXPECT_EQ(hexBytes(readMbap(fd)), "00 01 00 00 00 05 01 04 02 00 03");
    close(fd);
    const int term = openTerminal(link);
    ASSERT_GE(term, 0);
    ASSERT_TRUE(sendAll(term, rtu("01 04 00 09 00 01")));
    EXPECT_EQ(hexBytes(readRtu(term)), hexBytes(rtu("01 04 02 00 03")));
    close(term);

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0); // link removed
    close(sim.out);
    rmdir(link.substr(0, link.rfind('/')).c_str());

    // A bad option: a message and a non-zero exit.
    const pid_t bad = fork();
    if (bad == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(TARVOLIN_SIM_PROGRAM, TARVOLIN_SIM_PROGRAM, "--tcp", "localhost",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_EQ(waitpid(bad, &status, 0), bad);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

} // namespace
} // namespace tarvolin::sim::test
