/*
 * Runs the simulator as a child process with its standard output on a pipe, and reads that pipe to
 * learn when both endpoints serve. start() ends the child of an earlier run, spawns the program
 * and waits up to 20 s for one line about TCP and one about RTU. kill() ends the child and closes
 * the pipe, also when a start did not get that far.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace tarvolin::test {

bool SimProcess::start(uint16_t tcpPort, const std::string& ptyLink,
                       const std::vector<std::string>& extra, std::string& error) {
    kill();
    std::vector<std::string> args = {TARVOLIN_SIM_PROGRAM, "--tcp",
                                     "127.0.0.1:" + std::to_string(tcpPort), "--pty-link", ptyLink,
                                     // the rate the fault tests open the line at
                                     "--baud", "115200"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The pointers lead into the strings of args, so args must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read() returns 0 once the child is gone, and the wait
    // below ends early.
    close(pipeFds[1]);
    output_ = pipeFds[0];
    if (rc != 0) {
        pid_ = -1;
        error = "cannot start " + args[0];
        return false;
    }

    // It tells where it serves once both endpoints are open.
    const std::string tcpLine = "Modbus TCP on 127.0.0.1:";
    const std::string ptyLine = "Modbus RTU on ";
    std::string text;
    bool tcpSeen = false;
    bool ptySeen = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(tcpSeen && ptySeen) && std::chrono::steady_clock::now() < end) {
        pollfd pfd{output_, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0) continue;
        char chunk[256];
        const ssize_t n = read(output_, chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
        size_t lineEnd;
        // A chunk may end inside a line. The port is parsed when its line is whole, so 50123 is
        // not taken as 501.
        while ((lineEnd = text.find('\n')) != std::string::npos) {
            const std::string line = text.substr(0, lineEnd);
            text.erase(0, lineEnd + 1);
            if (line.rfind(tcpLine, 0) == 0) {
                tcpPort_ = static_cast<uint16_t>(std::stoi(line.substr(tcpLine.size())));
                tcpSeen = true;
            }
            if (line.rfind(ptyLine, 0) == 0) ptySeen = true;
        }
    }
    if (!(tcpSeen && ptySeen)) {
        error = "the simulator did not start: " + text;
        kill();
        return false;
    }
    return true;
}

void SimProcess::kill() {
    // Without this check a pid_ of -1 would make ::kill signal every process the user may signal.
    // waitpid leaves no zombie, and a restart never runs beside the old child.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (output_ >= 0) close(output_);
    output_ = -1;
}

} // namespace tarvolin::test
