/*
 * Spawns the program with its output and error tied to two pipes and gathers what it writes into
 * one result. Waiting for a text and waiting for the end both run on the same pump, which reads
 * whichever pipe has data, so the child cannot stall on one full pipe while the other is watched.
 * A descriptor becomes -1 when its pipe closes, and the pid becomes -1 after the final wait; the
 * later calls and the destructor go by these marks.
 */
#include "cli_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

CliProcess::CliProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, so the child keeps just these; the
    // original pipe ends vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The child starts with no signal blocked, whatever the test's threads block.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> words{TARVOLIN_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    // Pointers are taken only after `words` is complete: growing the vector would move the strings
    // and leave them dangling.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must give up its write ends, or the reads would never see the end of the pipes.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

CliProcess::~CliProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

bool CliProcess::pump(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    // A timeout or an interrupted poll counts as still running; poll skips a descriptor of -1.
    if (poll(fds, 2, timeoutMs) <= 0) return true;
    int* owners[2] = {&outFd_, &errFd_};
    std::string* into[2] = {&result_.out, &result_.err};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[65536];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            into[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(*owners[i]);
            *owners[i] = -1;
        }
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

bool CliProcess::waitFor(const std::string& text, bool inErr, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Holds everything read since the start, so a text that came before the call counts at once.
    const std::string& where = inErr ? result_.err : result_.out;
    while (where.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return false;
        if (!pump(50)) return where.find(text) != std::string::npos;
    }
    return true;
}

void CliProcess::signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

CliResult CliProcess::finish(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (pump(50))
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid_, SIGKILL);
            break;
        }
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
        // A child ended by SIGINT (2) gives 130; passing the limit overrides either form with -2.
        result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= until) result_.status = -2;
    }
    // Once reaped, the pid may be reused, so the destructor must not kill it.
    pid_ = -1;
    return result_;
}

CliResult runCli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    CliProcess process(args, env);
    return process.finish();
}
