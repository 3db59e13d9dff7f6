// The link's own thread: runs the transactions handed to it one at a time, in the order they
// were handed over, and reports each result through the caller's completion. Whoever hands
// work over never waits for the device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "comm/result_codes.h"

namespace tarvolin {

class LinkWorker {
public:
    using Job = std::function<ResultCode()>;
    // Called with the job's result on the link's thread, or with rcCancelled on the thread
    // that dropped the job. It must not wait for anything.
    using Done = std::function<void(ResultCode)>;

    // The thread starts with the first job.
    LinkWorker();
    // Drops what is queued and ends the thread after the job in progress.
    ~LinkWorker();
    LinkWorker(const LinkWorker&) = delete;
    LinkWorker& operator=(const LinkWorker&) = delete;

    // Any thread. After stop() the job is not run: done gets rcCancelled at once. A committed
    // job is work the user has committed to the device (a write, a command): dropReads() leaves
    // it queued.
    void post(Job job, Done done, bool committed = false);
    // Any thread. Every job not yet started is dropped, in order: its done gets rcCancelled, or
    // committedResult for a committed job.
    void dropQueued(ResultCode committedResult);
    void dropQueued();
    // Any thread. Every job not yet started that is not committed is dropped, in order: its done
    // gets rcCancelled. The committed ones keep their places.
    void dropReads();
    // Drops what is queued, lets the job in progress end (cancel its waits first to make that
    // quick) and ends the thread. Idempotent.
    void stop();

    // Jobs queued or running.
    std::size_t pending() const;

private:
    struct Entry {
        Job job;
        Done done;
        bool committed = false;
    };
    void run();
    void lookForNextJob() const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> queue_;
    bool running_ = false;
    bool stopping_ = false;
    // A job is queued, or the thread is to stop: what lookForNextJob looks at without the lock.
    std::atomic<bool> workWaiting_{false};
    std::thread thread_;
};

} // namespace tarvolin
