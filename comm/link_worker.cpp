#include "link_worker.h"

#include <sched.h>

#include "clock.h"
#include "result_codes.h"

namespace tarvolin {

namespace {

// A handler that has taken a result usually hands its next transaction over within a few tens
// of microseconds (a tick's steps follow one another). Looking for it that long before
// sleeping spares the wake-up of the link's thread, which on an idle core costs as much again;
// the yield lets the window's thread run meanwhile when both share a core.
constexpr uint64_t nextJobLookUs = 60;

} // namespace

LinkWorker::LinkWorker() = default;

LinkWorker::~LinkWorker() {
    stop();
}

void LinkWorker::post(Job job, Done done, bool committed) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back({std::move(job), std::move(done), committed});
            workWaiting_.store(true, std::memory_order_release);
            // The thread starts with the first job: a window that never connects never pays
            // for it.
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
            wake_.notify_one();
            return;
        }
    }
    if (done) done(rcCancelled);
}

void LinkWorker::dropQueued() {
    dropQueued(rcCancelled);
}

void LinkWorker::dropQueued(ResultCode committedResult) {
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
        workWaiting_.store(stopping_, std::memory_order_release);
    }
    for (Entry& e : dropped)
        if (e.done) e.done(e.committed ? committedResult : rcCancelled);
}

void LinkWorker::dropReads() {
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        std::deque<Entry> kept;
        for (Entry& e : queue_) (e.committed ? kept : dropped).push_back(std::move(e));
        queue_.swap(kept);
        workWaiting_.store(stopping_ || !queue_.empty(), std::memory_order_release);
    }
    for (Entry& e : dropped)
        if (e.done) e.done(rcCancelled);
}

void LinkWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        workWaiting_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
    dropQueued();
    if (thread_.joinable()) thread_.join();
}

std::size_t LinkWorker::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + (running_ ? 1 : 0);
}

void LinkWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // What is still queued then is dropped by stop().
        if (stopping_) return;
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        workWaiting_.store(!queue_.empty(), std::memory_order_release);
        running_ = true;
        lock.unlock();
        const ResultCode result = entry.job ? entry.job() : rcCancelled;
        if (entry.done) entry.done(result);
        // The entry's job and completion go before the next is looked for.
        entry = {};
        lock.lock();
        running_ = false;
        if (queue_.empty() && !stopping_) {
            lock.unlock();
            lookForNextJob();
            lock.lock();
        }
    }
}

void LinkWorker::lookForNextJob() const {
    const uint64_t until = tickUs() + nextJobLookUs;
    while (!workWaiting_.load(std::memory_order_acquire) && tickUs() < until) sched_yield();
}

} // namespace tarvolin
