// The simulator's command line: --help and --version, and what it refuses.
#include "sim/options.h"

#include "sim/fleet_addresses.h"

#include <gtest/gtest.h>

namespace tarvolin::sim {
namespace {

// Hands argument lists, without a program name in front, to parseCommandLine, which returns
// whether it accepts the list and reports through a CommandLine and an error text. Accepted lists
// are checked by the options they leave set, and refused ones mostly by a fragment of the message,
// so wording outside the fragment may change freely. Larger groups of cases sit in tables of good
// and bad rows, each row parsed into a fresh CommandLine. The fleet cases go one step further and
// feed the parsed base and station count to planFleet and fleetAddress. Searches in usageText tie
// the help text to the options the parser takes.
TEST(SimulatorOptions, HelpAndVersionNeedNothingToServe) {
    CommandLine cl;
    std::string error;
    // --no-tcp is refused when it stands alone, as the next test shows; --version lifts that
    // check.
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
    // --version lifts only the check for something to serve: a malformed value beside it still
    // fails the whole line.
    EXPECT_FALSE(parseCommandLine({"--version", "--delay-ms", "x"}, cl, error));
}

TEST(SimulatorOptions, DefaultsServeTcpOnThePortOfTheReadme) {
    CommandLine cl;
    std::string error;
    // --trace touches no endpoint, so what the lines below read are the defaults.
    ASSERT_TRUE(parseCommandLine({"--trace"}, cl, error)) << error;
    EXPECT_TRUE(cl.trace);
    EXPECT_TRUE(cl.options.tcp);
    EXPECT_EQ(cl.options.tcpPort, 1502);
}

TEST(SimulatorOptions, RtuOverTcpAloneIsSomethingToServe) {
    CommandLine cl;
    std::string error;
    // The same --no-tcp that fails alone passes here, because the RTU over TCP endpoint remains.
    ASSERT_TRUE(parseCommandLine({"--no-tcp", "--rtu-tcp", "127.0.0.2:4001"}, cl, error)) << error;
    EXPECT_FALSE(cl.options.tcp);
    EXPECT_TRUE(cl.options.rtuTcp);
    EXPECT_EQ(cl.options.rtuTcpHost, "127.0.0.2");
    EXPECT_EQ(cl.options.rtuTcpPort, 4001);
    // The value needs a port as well as a host. Two failures are kept apart here: a value of the
    // wrong form, and below it no value at all.
    EXPECT_FALSE(parseCommandLine({"--rtu-tcp", "localhost"}, cl, error));
    EXPECT_NE(error.find("--rtu-tcp wants"), std::string::npos) << error;
    EXPECT_FALSE(parseCommandLine({"--rtu-tcp"}, cl, error));
}

TEST(SimulatorOptions, StationUnitsLineAndPlaybackDefaults) {
    CommandLine cl;
    std::string error;
    // --pty alone is enough to fill ptyLine; neither --baud nor --parity has to be given.
    ASSERT_TRUE(parseCommandLine({"--pty"}, cl, error)) << error;
    EXPECT_EQ(cl.options.stationUnits, std::vector<uint8_t>{1});
    // Asserted, not expected, because the next lines dereference the optional.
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
    // The order given is kept, not sorted, and the range 3-4 is expanded in place.
    EXPECT_EQ(cl.options.stationUnits, (std::vector<uint8_t>{42, 1, 3, 4}));
    // The default virtual units are 2 to 11. Station units 3 and 4 drop out of them, 42 and 1 were
    // not among them, and nothing is added to make up the number, so eight remain.
    EXPECT_EQ(cl.options.station.virtualUnits, (std::vector<uint8_t>{2, 5, 6, 7, 8, 9, 10, 11}));

    CommandLine mixed;
    // Units named in --units do not give way as the defaults do: 2-5 contains 4, so the clash is
    // an error.
    EXPECT_FALSE(parseCommandLine({"--units", "2-5", "--station-units", "1,4"}, mixed, error));
    EXPECT_NE(error.find("unit 4 is in --station-units and in --units"), std::string::npos)
        << error;
    // Just below and just above the range 1 to 247, a range without an end, a range running
    // backwards, and no number.
    for (const char* bad : {"0", "248", "1-", "3-2", "a"}) {
        EXPECT_FALSE(parseCommandLine({"--station-units", bad}, mixed, error)) << bad;
        EXPECT_NE(error.find("--station-units wants"), std::string::npos) << error;
    }
    CommandLine last;
    ASSERT_TRUE(parseCommandLine({"--station-units", "247"}, last, error)) << error;
    EXPECT_EQ(last.options.stationUnits, std::vector<uint8_t>{247});
}

// The measuring module at unit 30 unless moved or left out; it takes a default virtual unit's
// place, never a station unit's or one named in --units.
TEST(SimulatorOptions, MeasuringModule) {
    // An empty module means that none is served; virtualUnits is the list expected once the module
    // has taken its unit.
    struct Good {
        std::vector<std::string> args;
        std::optional<uint8_t> module;
        std::vector<uint8_t> virtualUnits;
    };
    const std::vector<uint8_t> defaults{2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Only a module at 5 falls among the defaults and removes one. Units 30-31 would collide with
    // the module's default 30, so that row moves it to 40; station units 1,30 pass only because
    // --no-module frees 30. Unit 12 is the first one past the defaults.
    const Good goods[] = {
        {{"--pty"}, 30, defaults},
        {{"--module-unit", "247"}, 247, defaults},
        {{"--module-unit", "5"}, 5, {2, 3, 4, 6, 7, 8, 9, 10, 11}},
        {{"--no-module"}, std::nullopt, defaults},
        {{"--units", "30-31", "--module-unit", "40"}, 40, {30, 31}},
        {{"--station-units", "1,30", "--no-module"}, std::nullopt, defaults},
        {{"--stations", "2", "--module-unit", "12"}, 12, defaults},
    };
    for (const Good& g : goods) {
        CommandLine cl;
        std::string error;
        ASSERT_TRUE(parseCommandLine(g.args, cl, error)) << g.args.front() << ": " << error;
        // Compares optionals, so a row with nullopt fails if any module unit is set.
        EXPECT_EQ(cl.options.moduleUnit, g.module) << g.args.front();
        EXPECT_EQ(cl.options.station.virtualUnits, g.virtualUnits) << g.args.front();
    }
    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    // A clash counts whether the module's unit was given or is the default: 1 meets the default
    // station unit, while 30 is refused in two rows that never mention --module-unit.
    const Bad bads[] = {
        {{"--module-unit", "0"}, "--module-unit wants a unit from 1 to 247, not 0"},
        {{"--module-unit", "248"}, "--module-unit wants"},
        {{"--module-unit", "x"}, "--module-unit wants"},
        {{"--module-unit"}, "--module-unit needs a value"},
        {{"--module-unit", "1"}, "unit 1 is a station unit and the measuring module's"},
        {{"--station-units", "1,30"}, "unit 30 is a station unit and the measuring module's"},
        {{"--units", "2-40"}, "unit 30 is in --units and the measuring module's"},
        {{"--no-module", "--module-unit", "31"}, "--module-unit goes without --no-module"},
    };
    for (const Bad& b : bads) {
        CommandLine out;
        std::string error;
        EXPECT_FALSE(parseCommandLine(b.args, out, error)) << b.args.front();
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
    }
    // The line break and indent make the option head a help line of its own; a mention inside
    // another option's text would not match.
    for (const char* option : {"\n  --module-unit N ", "\n  --no-module "})
        EXPECT_NE(usageText().find(option), std::string::npos) << option;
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
    // Both optionals are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(cl.options.ptyLine && cl.options.playBus);
    EXPECT_EQ(cl.options.ptyLine->baud, 250000u);
    // The index counts none, even, odd, 2stop from 0, so 2stop is 3.
    EXPECT_EQ(cl.options.ptyLine->parityIndex, 3);
    const BusPlaybackOptions& play = *cl.options.playBus;
    // 2.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(play.seconds, 2.5);
    EXPECT_EQ(play.latencyMinMs, 0u);
    EXPECT_EQ(play.latencyMaxMs, 0u);
    EXPECT_EQ(play.garbageEvery, 7u);
    EXPECT_EQ(play.badCrcEvery, 5u);
    // Above 2147483647, so a seed read as a signed 32-bit number would not come back intact.
    EXPECT_EQ(play.seed, 4000000000u);
    // --baud and --parity are given once but must reach both the terminal's line and the
    // playback's.
    EXPECT_EQ(play.line.baud, 250000u);
    EXPECT_EQ(play.line.parityIndex, 3);

    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    // 4294967296 is 2 to the power 32, one more than a 32-bit seed can hold. Latency must be a
    // range with its lower end first, so both 16-1 and a bare 5 fail.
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
        CommandLine out;
        // Names the row by its last argument, since most rows begin with the same --pty.
        EXPECT_FALSE(parseCommandLine(b.args, out, error)) << b.args.back();
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
    }
}

// A fleet's stations on consecutive loopback addresses: where the first and the last listen,
// and what a fleet cannot be combined with.
TEST(SimulatorOptions, Fleet) {
    struct Good {
        std::vector<std::string> args;
        unsigned stations;
        const char* first;
        const char* last;
    };
    const Good goods[] = {
        {{"--stations", "3"}, 3, "127.1.0.1:1502", "127.1.0.3:1502"},
        {{"--stations", "1000", "--tcp-base", "127.1.0.1"}, 1000, "127.1.0.1:1502",
         "127.1.3.232:1502"},
        {{"--tcp-base", "127.1.0.255:15020", "--stations", "2"}, 2, "127.1.0.255:15020",
         "127.1.1.0:15020"},
        {{"--stations", "2", "--tcp-base", "127.0.255.255:9"}, 2, "127.0.255.255:9",
         "127.1.0.0:9"},
        {{"--stations", "1", "--tcp-base", "127.0.0.1:65535"}, 1, "127.0.0.1:65535",
         "127.0.0.1:65535"},
        {{"--stations", "4", "--tcp-base", "127.255.255.251"}, 4, "127.255.255.251:1502",
         "127.255.255.254:1502"},
        {{"--stations", "10000", "--units", "2-3", "--busy-every", "5", "--store", "/tmp"},
         10000, "127.1.0.1:1502", "127.1.39.16:1502"},
    };
    for (const Good& g : goods) {
        CommandLine cl;
        std::string error;
        ASSERT_TRUE(parseCommandLine(g.args, cl, error)) << g.args.back() << ": " << error;
        const SimulatorOptions& o = cl.options;
        EXPECT_EQ(o.stations, g.stations);
        // --stations alone switches off the single TCP endpoint, which is otherwise on by default.
        EXPECT_FALSE(o.tcp || o.rtuTcp || o.pty) << g.args.back();
        const FleetPlan plan = planFleet(o.tcpBase, o.stations);
        ASSERT_EQ(plan.status, FleetPlanStatus::ok) << o.tcpBase;
        EXPECT_EQ(fleetAddress(plan, 0), g.first);
        // Stations are numbered from 0, so the last one is the count less one.
        EXPECT_EQ(fleetAddress(plan, o.stations - 1), g.last);
    }
    CommandLine units;
    std::string error;
    // Picks the last row by its index, so a row inserted before it must move this number too.
    ASSERT_TRUE(parseCommandLine(goods[6].args, units, error)) << error;
    EXPECT_EQ(units.options.station.virtualUnits, (std::vector<uint8_t>{2, 3}));
    EXPECT_EQ(units.options.faults.busyEvery, 5u);

    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    const Bad bads[] = {
        {{"--stations", "0"}, "--stations wants a number of stations from 1 to 10000, not 0"},
        {{"--stations", "10001"}, "--stations wants"},
        {{"--stations", "-3"}, "--stations wants"},
        {{"--stations"}, "--stations needs a value"},
        {{"--tcp-base", "127.1.0.1"}, "--tcp-base goes with --stations"},
        {{"--stations", "2", "--tcp-base", "10.0.0.1"}, "not a loopback address"},
        {{"--stations", "2", "--tcp-base", "128.0.0.1:1502"}, "not a loopback address"},
        {{"--stations", "2", "--tcp-base", "127.0.0.0"}, "not a loopback address"},
        {{"--stations", "5", "--tcp-base", "127.255.255.251"},
         "5 stations from 127.255.255.251 go beyond 127.255.255.254"},
        {{"--stations", "1", "--tcp-base", "127.255.255.255"}, "not a loopback address"},
        {{"--stations", "2", "--tcp-base", "127.1.0.1:0"}, "not a port from 1 to 65535"},
        {{"--stations", "2", "--tcp-base", "127.1.0.1:65536"}, "not a port"},
        {{"--stations", "2", "--tcp-base", "127.1.0.1:"}, "not a port"},
        {{"--stations", "2", "--tcp-base", "localhost:1502"}, "not an IPv4 address"},
        {{"--stations", "2", "--tcp-base", "127.1.0"}, "not an IPv4 address"},
        {{"--stations", "2", "--tcp", "127.0.0.1:1502"}, "--tcp goes without --stations"},
        {{"--no-tcp", "--stations", "2"}, "--no-tcp goes without --stations"},
        {{"--stations", "2", "--pty"}, "--pty goes without --stations"},
        {{"--stations", "2", "--pty-link", "/tmp/t"}, "--pty-link goes without --stations"},
        {{"--stations", "2", "--rtu-tcp", "127.0.0.1:4001"}, "--rtu-tcp goes without"},
        {{"--stations", "2", "--station-units", "1-2"}, "--station-units goes without"},
        {{"--stations", "2", "--play-bus"}, "--play-bus goes without --stations"},
    };
    for (const Bad& b : bads) {
        CommandLine out;
        EXPECT_FALSE(parseCommandLine(b.args, out, error)) << b.args.back();
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
    }
    for (const char* option : {"\n  --stations N ", "\n  --tcp-base ADDR[:PORT] ", "\n  --rtu-tcp"})
        EXPECT_NE(usageText().find(option), std::string::npos) << option;
}

} // namespace
} // namespace tarvolin::sim
