/*
 * Turns a stop signal into the cancelling of every registered link. The first signal is stored in
 * an atomic that the rest of the program polls, and a mutex guards the list of links shared by the
 * watching thread and those that add or remove links.
 */
#include "cli/interrupts.h"

#include "comm/link.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarvolin::cli {

namespace {

std::atomic<int> received{0};
std::mutex linksMutex;
std::vector<ModbusLink*> links; // guarded by linksMutex

void cancelAll() {
    std::lock_guard lock(linksMutex);
    for (ModbusLink* link : links) link->cancel();
}

void watch(sigset_t signals) {
    for (;;) {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0) continue;
        // The exchange stores the new signal and tells whether one came before. A stop() from the
        // program counts too, so a single SIGINT after it exits at once with 130.
        if (received.exchange(sig) != 0) _exit(128 + sig);
        cancelAll();
    }
}

} // namespace

void Interrupts::install() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A reader that goes away (head, a closed pipe) shows as a failed write, not as death.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread(watch, signals).detach();
}

int Interrupts::signal() {
    return received.load();
}

void Interrupts::stop(int sig) {
    int none = 0;
    if (received.compare_exchange_strong(none, sig)) cancelAll();
}

ExitCode asSignalled(ExitCode code) {
    if (code != ExitCode::interrupted && code != ExitCode::terminated &&
        code != ExitCode::readerGone)
        return code;
    switch (Interrupts::signal()) {
    case SIGTERM: return ExitCode::terminated;
    case SIGPIPE: return ExitCode::readerGone;
    default: return ExitCode::interrupted;
    }
}

void Interrupts::add(ModbusLink& link) {
    std::lock_guard lock(linksMutex);
    links.push_back(&link);
    // The signal is stored before cancelAll takes the mutex, so a link added meanwhile is either
    // in the list by then or sees the signal here; none slips through.
    if (received.load() != 0) link.cancel();
}

// Must come before the link is destroyed: the list holds bare pointers, and cancelAll uses them
// under this same mutex.
void Interrupts::remove(ModbusLink& link) {
    std::lock_guard lock(linksMutex);
    links.erase(std::remove(links.begin(), links.end(), &link), links.end());
}

} // namespace tarvolin::cli
