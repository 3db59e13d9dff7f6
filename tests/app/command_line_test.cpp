// The window program's --version and --help, answered before any window or display.
#include "host/command_line.h"
#include "host/version.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace tarvolin {
namespace {

TEST(CommandLine, VersionAndHelpAreFoundAmongQtsOptions) {
    using A = StartAction;
    // The table fixes three rules besides the plain spellings: of two known options the first one
    // given decides, "--" ends the search so that a later --version is not seen, and an option has
    // to match whole, so --versions opens the window.
    const struct {
        std::vector<std::string> args;
        StartAction expected;
    } cases[] = {
        {{}, A::RunWindow},
        {{"-platform", "offscreen"}, A::RunWindow},
        {{"--version"}, A::PrintVersion},
        {{"-v"}, A::PrintVersion},
        {{"--help"}, A::PrintHelp},
        {{"-h"}, A::PrintHelp},
        {{"-platform", "offscreen", "--help", "--version"}, A::PrintHelp},
        {{"--version", "--help"}, A::PrintVersion},
        {{"--", "--version"}, A::RunWindow},
        {{"--versions"}, A::RunWindow},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(startActionFor(c.args), c.expected) << line;
    }
}

TEST(CommandLine, TextsNameTheProgramAndItsVersion) {
    EXPECT_EQ(versionText(), "tarvolin " + std::to_string(TARVOLIN_VERSION_MAJOR) + "." +
                                 std::to_string(TARVOLIN_VERSION_MINOR) + "." +
                                 std::to_string(TARVOLIN_VERSION_PATCH) + "." +
                                 std::to_string(TARVOLIN_VERSION_TWEAK) + "\n");
    // rfind with position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(usageText().rfind("Usage: tarvolin ", 0), 0u);
    EXPECT_NE(usageText().find("--version"), std::string::npos);
    EXPECT_NE(usageText().find("~/.config/tarvolin/"), std::string::npos);
}

// The built program, with no display at all and Qt told to use X11: had it made its
// application object, it would have stopped with "could not connect to display".
std::string runWithoutDisplay(const std::string& option, int& status) {
    // The option goes into a shell command unquoted, so pass plain words only. Error output is
    // merged into the pipe, so a message from Qt would also break the exact text comparison in the
    // test.
    const std::string command =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ") +
        TARVOLIN_APP_PROGRAM + " " + option + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "<popen failed>";
    std::string out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    // Reads until the pipe ends, before pclose: closing earlier could cut off a program that is
    // still writing.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    // This is a wait status, not an exit code, which is why the caller takes it apart with
    // WIFEXITED and WEXITSTATUS.
    status = ::pclose(pipe);
    return out;
}

TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
    // Stays -1 if popen fails, which on Linux does not pass WIFEXITED as a normal exit.
    int status = -1;
    EXPECT_EQ(runWithoutDisplay("--version", status), versionText());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(runWithoutDisplay("--help", status), usageText());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
} // namespace tarvolin
