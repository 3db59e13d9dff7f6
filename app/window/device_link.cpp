#include "app/window/device_link.h"

#include "comm/result_codes.h"

#include <QCoreApplication>

namespace tarvolin {

DeviceLink::DeviceLink(QObject* parent) : QObject(parent) {}

DeviceLink::~DeviceLink() {
    shutdown();
}

void DeviceLink::Call::await_suspend(std::coroutine_handle<> waiting) {
    DeviceLink* owner = owner_;
    const bool committed = kind_ == Kind::committed;
    ++owner->waiting_;
    if (committed) ++owner->committedWaiting_;
    // A download that began while the job was queued has the line now: the job does nothing,
    // as the handler would have done had it asked a moment later. Committed work is reported
    // as not done.
    const int refused = committed ? int{rcTimeout} : int{rcCancelled};
    owner->worker_.post(
        [owner, job = std::move(job_), refused] {
            return owner->link_.downloadBusy.load() ? refused : job(owner->link_);
        },
        [this, owner, waiting, committed](int result) {
            owner->finish({this, waiting, result, committed});
        },
        committed);
}

void DeviceLink::finish(Finished finished) {
    bool post;
    {
        std::lock_guard lock(finishedMutex_);
        post = finished_.empty();
        finished_.push_back(finished);
    }
    // A queued call made by name: Qt makes its event inside QtCore, and the result itself
    // crosses over under finishedMutex_, where ThreadSanitizer sees the hand-over too.
    if (post) QMetaObject::invokeMethod(this, "takeResult", Qt::QueuedConnection);
}

// The results are taken on the window's thread, one an event, in the order the transactions
// ended, which is the order they were asked.
void DeviceLink::takeResult() {
    Finished f;
    bool more;
    {
        std::lock_guard lock(finishedMutex_);
        if (finished_.empty()) return;
        f = finished_.front();
        finished_.pop_front();
        more = !finished_.empty();
    }
    if (more) QMetaObject::invokeMethod(this, "takeResult", Qt::QueuedConnection);
    f.call->result_ = f.result;
    --waiting_;
    if (f.committed) --committedWaiting_;
    f.waiting.resume();
    if (f.committed) emit committedDone();
}

void DeviceLink::closeLink() {
    worker_.dropQueued();
    link_.cancel();
    // Takes the transaction lock: the transaction in flight has seen the cancel by now, or
    // sees it within a look of its wait, and returns.
    link_.close();
}

void DeviceLink::dropLostLink() {
    worker_.dropQueued(rcTimeout);
    link_.cancel();
    link_.close();
}

void DeviceLink::dropReads() {
    worker_.dropReads();
}

void DeviceLink::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    worker_.dropQueued();
    link_.cancel();
    worker_.stop();
    link_.close();
    // A coroutine resumed here may ask for another transaction; it is refused at once.
    while (waiting_ > 0) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace tarvolin
