#include "link_worker.h"

#include "result_codes.h"

namespace tarvolin {

LinkWorker::LinkWorker() = default;

LinkWorker::~LinkWorker() {
    stop();
}

void LinkWorker::post(Job job, Done done) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back({std::move(job), std::move(done)});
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
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
    for (Entry& e : dropped)
        if (e.done) e.done(rcCancelled);
}

void LinkWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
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
        running_ = true;
        lock.unlock();
        const int result = entry.job ? entry.job() : rcCancelled;
        if (entry.done) entry.done(result);
        lock.lock();
        running_ = false;
    }
}

} // namespace tarvolin
