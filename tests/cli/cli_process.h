// Runs tarvolin-cli as a child process with its standard output and error in pipes, as a shell
// script would: reads both while it runs, can wait for a text to appear and send it a signal,
// and gives its exit status.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

struct CliResult {
    int status = -1; // the exit status, or 128 + the signal that killed it
    std::string out;
    std::string err;
};

class CliProcess {
public:
    // Starts the program with the arguments (not the program's name); `env` entries
    // "NAME=value" are added to this process's environment.
    explicit CliProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Reads until `text` is in standard output (or error, with `inErr`); false when the
    // process ended or the time passed first.
    bool waitFor(const std::string& text, bool inErr = false,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));
    void signal(int sig);
    // Reads until the process ends (killed after `limit`, which fails the result's status).
    CliResult finish(std::chrono::milliseconds limit = std::chrono::seconds(60));

    const std::string& out() const { return result_.out; }
    const std::string& err() const { return result_.err; }

private:
    // One poll of both pipes; false when both are closed.
    bool pump(int timeoutMs);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    CliResult result_;
};

// Runs it to its end.
CliResult runCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
