// Holds a slave's answer (or any other thread) until the test opens it.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tarvolin::test {

class Gate {
public:
    // Waits until the gate is open; returns at once once it is.
    void pass() {
        std::unique_lock lock(mutex_);
        open_.wait(lock, [this] { return isOpen_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            isOpen_ = true;
        }
        open_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool isOpen_ = false;
};

} // namespace tarvolin::test
