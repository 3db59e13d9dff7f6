// The simulator's command line: --help and --version, and what it refuses.
#include "sim/options.h"

#include <gtest/gtest.h>

namespace tarvolin::sim {
namespace {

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
    EXPECT_FALSE(parseCommandLine({"--rtu-tcp", "localhost"}, cl, error));
    EXPECT_NE(error.find("--rtu-tcp wants"), std::string::npos) << error;
    EXPECT_FALSE(parseCommandLine({"--rtu-tcp"}, cl, error));
}

} // namespace
} // namespace tarvolin::sim
