// SIGINT and SIGTERM end a run cleanly: they are taken by a thread of their own (blocked in
// every other thread), which cancels every open link, so the transaction in flight ends at once
// with -9 and nothing is sent after it. A second signal ends the process at once.
#pragma once

#include "cli/exit_code.h"

#include <csignal>

namespace tarvolin {
class ModbusLink;
}

namespace tarvolin::cli {

class Interrupts {
public:
    // Before any other thread is made: the threads made later inherit the blocked signals.
    static void install();
    // The signal that came (SIGINT, SIGTERM), 0 for none yet.
    static int signal();
    static bool stopped() { return signal() != 0; }
    // Ends the run as a signal would, from the program's own code: standard output's reader
    // has gone (SIGPIPE), so nothing more can be told.
    static void stop(int sig);

    // A link cancelled when a signal comes; one that registers after it is cancelled at once.
    static void add(ModbusLink& link);
    static void remove(ModbusLink& link);
};

// A run that was ended by a signal exits as that signal says: 130 after SIGINT, 143 after
// SIGTERM, 141 when standard output's reader went away, whichever the command reported; any
// other outcome stands.
ExitCode asSignalled(ExitCode code);

// Keeps a link registered while it lives.
class InterruptGuard {
public:
    explicit InterruptGuard(ModbusLink& link) : link_(link) { Interrupts::add(link_); }
    ~InterruptGuard() { Interrupts::remove(link_); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    ModbusLink& link_;
};

} // namespace tarvolin::cli
