// The simulator's command line: --help and --version, and what it refuses.
#include "sim/options.h"

#include <gtest/gtest.h>

namespace tarvolin::sim {
namespace {

// Feeds argument lists to the simulator's command-line parser and checks the options it fills in,
// or the refusal and its message. Parsing works in two layers: each value must be well formed, and
// the options together must make sense, such as having something to serve or a pseudo-terminal to
// play onto. Asking for the version lifts the need for something to serve, but not the check of
// the values.
TEST(SimulatorOptions, HelpAndVersionNeedNothingToServe) {
    CommandLine cl;
    std::string error;
    ASSERT_TRUE(parseCommandLine({"--no-tcp", "--version"}, cl, error)) << error;
    EXPECT_TRUE(cl.version);
    EXPECT_FALSE(cl.help);

    CommandLine help;
    ASSERT_TRUE(parseCommandLine({"--help"}, help, error)) << error;
    EXPECT_TRUE(help.help);
    EXPECT_NE(usageText().find("--version"), std::string::npos);
}

TEST(SimulatorOptions, RefusesWhatItCannotUse) {
    CommandLine cl;
    std::string error;
    EXPECT_FALSE(parseCommandLine({"--no-tcp"}, cl, error));
    EXPECT_NE(error.find("nothing to serve"), std::string::npos) << error;
    EXPECT_FALSE(parseCommandLine({"--verbose"}, cl, error));
    EXPECT_NE(error.find("unknown option --verbose"), std::string::npos) << error;
    // A malformed number is refused even where only the version is asked for.
    EXPECT_FALSE(parseCommandLine({"--version", "--delay-ms", "x"}, cl, error));
}

TEST(SimulatorOptions, DefaultsServeTcpOnThePortOfTheReadme) {
    CommandLine cl;
    std::string error;
    ASSERT_TRUE(parseCommandLine({"--trace"}, cl, error)) << error;
    EXPECT_TRUE(cl.trace);
    EXPECT_TRUE(cl.options.tcp);
    EXPECT_EQ(cl.options.tcpPort, 1502);
}

TEST(SimulatorOptions, RtuOverTcpAloneIsSomethingToServe) {
    CommandLine cl;
    std::string error;
    ASSERT_TRUE(parseCommandLine({"--no-tcp", "--rtu-tcp", "127.0.0.2:4001"}, cl, error)) << error;
    EXPECT_FALSE(cl.options.tcp);
    EXPECT_TRUE(cl.options.rtuTcp);
    EXPECT_EQ(cl.options.rtuTcpHost, "127.0.0.2");
    EXPECT_EQ(cl.options.rtuTcpPort, 4001);
    // Host and port are both required, so a bare host is refused like a missing value.
    EXPECT_FALSE(parseCommandLine({"--rtu-tcp", "localhost"}, cl, error));
    EXPECT_NE(error.find("--rtu-tcp wants"), std::string::npos) << error;
    EXPECT_FALSE(parseCommandLine({"--rtu-tcp"}, cl, error));
}

TEST(SimulatorOptions, StationUnitsLineAndPlaybackDefaults) {
    CommandLine cl;
    std::string error;
    ASSERT_TRUE(parseCommandLine({"--pty"}, cl, error)) << error;
    EXPECT_EQ(cl.options.stationUnits, std::vector<uint8_t>{1});
    // The line settings are optional and must be present before they are read. Asking for the
    // pseudo-terminal alone fills them with 19200 baud and no parity, and leaves playback off.
    ASSERT_TRUE(cl.options.ptyLine);
    EXPECT_EQ(cl.options.ptyLine->baud, 19200u);
    EXPECT_EQ(cl.options.ptyLine->parityIndex, 0);
    EXPECT_FALSE(cl.options.playBus);
    for (const char* option :
         {"--station-units", "--baud", "--parity", "--play-bus", "--play-seconds", "--play-latency",
          "--play-garbage-every", "--play-bad-crc-every", "--play-seed"})
        EXPECT_NE(usageText().find(option), std::string::npos) << option;
}

TEST(SimulatorOptions, StationUnitsTakeTheirPlaceBeforeDefaultVirtualUnits) {
    CommandLine cl;
    std::string error;
    ASSERT_TRUE(parseCommandLine({"--station-units", "42,1,3-4"}, cl, error)) << error;
    // The order given is kept and ranges are spread out in place, since the first unit listed has
    // a special role.
    EXPECT_EQ(cl.options.stationUnits, (std::vector<uint8_t>{42, 1, 3, 4}));
    // Default virtual units give way to stations: 2 to 11 lose 3 and 4. Units named with --units
    // do not give way, and the overlap below is an error.
    EXPECT_EQ(cl.options.station.virtualUnits, (std::vector<uint8_t>{2, 5, 6, 7, 8, 9, 10, 11}));

    CommandLine mixed;
    EXPECT_FALSE(parseCommandLine({"--units", "2-5", "--station-units", "1,4"}, mixed, error));
    EXPECT_NE(error.find("unit 4 is in --station-units and in --units"), std::string::npos)
        << error;
    // Units run from 1 to 247, so 0 and 248 fall just outside. An open range, a descending one and
    // a letter are refused too.
    for (const char* bad : {"0", "248", "1-", "3-2", "a"}) {
        EXPECT_FALSE(parseCommandLine({"--station-units", bad}, mixed, error)) << bad;
        EXPECT_NE(error.find("--station-units wants"), std::string::npos) << error;
    }
    CommandLine last;
    ASSERT_TRUE(parseCommandLine({"--station-units", "247"}, last, error)) << error;
    EXPECT_EQ(last.options.stationUnits, std::vector<uint8_t>{247});
}

TEST(SimulatorOptions, LineAndPlayback) {
    CommandLine cl;
    std::string error;
    ASSERT_TRUE(
        parseCommandLine({"--pty", "--baud", "250000", "--parity", "2stop", "--play-bus",
                          "--play-seconds", "2.5", "--play-latency", "0-0", "--play-garbage-every",
                          "7", "--play-bad-crc-every", "5", "--play-seed", "4000000000"},
                         cl, error))
        << error;
    ASSERT_TRUE(cl.options.ptyLine && cl.options.playBus);
    EXPECT_EQ(cl.options.ptyLine->baud, 250000u);
    EXPECT_EQ(cl.options.ptyLine->parityIndex, 3);
    // The reference is taken after the assertion above has shown that playback is set.
    const BusPlaybackOptions& play = *cl.options.playBus;
    EXPECT_EQ(play.seconds, 2.5);
    EXPECT_EQ(play.latencyMinMs, 0u);
    EXPECT_EQ(play.latencyMaxMs, 0u);
    EXPECT_EQ(play.garbageEvery, 7u);
    EXPECT_EQ(play.badCrcEvery, 5u);
    // This seed is above 2147483647 and would not fit a signed 32-bit number. The refused
    // 4294967296 below is 2^32, one more than 32 bits hold.
    EXPECT_EQ(play.seed, 4000000000u);
    // Playback has no line options of its own: it takes over the terminal's baud rate and parity.
    EXPECT_EQ(play.line.baud, 250000u);
    EXPECT_EQ(play.line.parityIndex, 3);

    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    // Some entries are bad values, others lack the option they depend on: playback needs --pty,
    // and its settings need --play-bus. A latency has to be a range in ascending order, so 16-1
    // and a single 5 both fail, while 0-0 passed above.
    const Bad bads[] = {
        {{"--pty", "--baud", "0"}, "--baud"},
        {{"--pty", "--baud", "4000001"}, "--baud"},
        {{"--pty", "--parity", "mark"}, "--parity wants none, even, odd or 2stop"},
        {{"--play-bus"}, "--play-bus plays onto the pseudo-terminal"},
        {{"--pty", "--play-seconds", "3"}, "--play-seconds goes with --play-bus"},
        {{"--pty", "--play-bus", "--play-seconds", "0"}, "--play-seconds wants"},
        {{"--pty", "--play-bus", "--play-seconds", "-1"}, "--play-seconds wants"},
        {{"--pty", "--play-bus", "--play-latency", "16-1"}, "--play-latency wants"},
        {{"--pty", "--play-bus", "--play-latency", "5"}, "--play-latency wants"},
        {{"--pty", "--play-bus", "--play-seed", "4294967296"}, "--play-seed"},
    };
    for (const Bad& b : bads) {
        // A fresh result for each entry keeps options from an earlier one, such as --pty, from
        // hiding a missing dependency.
        CommandLine out;
        EXPECT_FALSE(parseCommandLine(b.args, out, error)) << b.args.back();
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
    }
}

} // namespace
} // namespace tarvolin::sim
