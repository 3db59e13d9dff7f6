// How the window talks to the device without waiting for it. The link and its thread live
// here: a handler hands a transaction over with `co_await deviceLink.call(...)` and, being a
// coroutine, is resumed on the window's thread with the result once the device has answered
// (or the wait has ended). The transactions run one at a time, in the order they were asked.
//
//   QCoro::Task<> TMainForm::BtUpdateClick() {
//       const int rc = co_await deviceLink->call([](ModbusLink& link) {
//           return link.writeRegisters(...);
//       });
//       if (rc == rcCancelled) co_return;
//       if (rc != 0) debugLog(writeErrorText(rc));
//   }
#pragma once

#include "comm/link.h"
#include "comm/link_worker.h"

#include <QObject>

#include <coroutine>
#include <deque>
#include <functional>
#include <mutex>

namespace tarvolin {

class DeviceLink : public QObject {
    Q_OBJECT
public:
    using Job = std::function<int(ModbusLink&)>;

    explicit DeviceLink(QObject* parent = nullptr);
    // shutdown()
    ~DeviceLink() override;

    ModbusLink& link() { return link_; }
    const ModbusLink& link() const { return link_; }

    // What a call carries: a read the window makes by itself (a poll, a channel read), which
    // Close drops, or work the user has committed to the device (a typed value, a command),
    // which Close sends before it closes the line.
    enum class Kind { read, committed };

    // Awaitable: runs the job on the link's thread, resumes the awaiting coroutine on the
    // thread of this object with the job's result: rcCancelled when the job was dropped by
    // Close or quitting; a read also when it found a download holding the line at its turn,
    // committed work then gets a time-out (-1): it was not done.
    class Call {
    public:
        Call(DeviceLink* owner, Job job, Kind kind)
            : owner_(owner), job_(std::move(job)), kind_(kind) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting);
        int await_resume() const noexcept { return result_; }

        friend class DeviceLink;

    private:
        DeviceLink* owner_;
        Job job_;
        Kind kind_;
        int result_ = 0;
    };
    Call call(Job job) { return Call(this, std::move(job), Kind::read); }
    Call commit(Job job) { return Call(this, std::move(job), Kind::committed); }

    // Ends the link's traffic now: every queued transaction is dropped, the one in flight is
    // cancelled, and the transport is closed. Those waiting are resumed with rcCancelled once
    // the window's thread gets back to its event loop. The window does not wait for the device.
    void closeLink();
    // The connection is gone: queued reads are dropped, committed work that has not started is
    // reported not done (a time-out, -1), the one in flight is cancelled, and the transport is
    // closed.
    void dropLostLink();
    // The first half of a Close that keeps what the user committed: the queued reads are
    // dropped, the committed work stays queued and goes on the line in order.
    void dropReads();
    // closeLink(), then ends the link's thread and resumes every coroutine still waiting,
    // before returning. Nothing can be handed over afterwards (a call gets rcCancelled).
    void shutdown();

    // Transactions queued, running or whose result has not yet been taken.
    bool busy() const { return waiting_ > 0; }
    // Of those, the committed ones.
    int committedPending() const { return committedWaiting_; }

signals:
    // A committed call's result has been taken (its handler has gone on with it).
    void committedDone();

private slots:
    void takeResult();

private:
    // A call's result, on its way from the thread that ended the call to the window's.
    struct Finished {
        Call* call = nullptr;
        std::coroutine_handle<> waiting;
        int result = 0;
        bool committed = false;
    };
    // Any thread.
    void finish(Finished finished);

    std::mutex finishedMutex_;
    std::deque<Finished> finished_;
    ModbusLink link_;
    LinkWorker worker_;
    int waiting_ = 0;          // window's thread only
    int committedWaiting_ = 0; // window's thread only
    bool shutDown_ = false;
};

} // namespace tarvolin
