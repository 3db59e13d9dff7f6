#include "download/mb_update.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <iterator>
#include <vector>

#include "comm/link.h"
#include "download/record_transfer.h"

namespace tarvolin {

namespace {

// While reports keep coming, the window's thread takes them this long apart. Waking it for
// every record costs a download on a shared core as much again as the record itself; a bar
// and a log that move every 30 ms look no different to the technician.
constexpr auto deliveryPause = std::chrono::milliseconds(30);
// Time the window's thread spends on one delivery before it lets other events run, and the
// longest run of lines handed over in one go.
constexpr qint64 deliveryTurnMs = 4;
constexpr qsizetype linesPerRun = 200;

} // namespace

MB_Update::MB_Update(ModbusLink& link, QObject* parent)
    : QThread(parent), link_(link), deliveryTimer_(new QTimer(this)) {
    deliveryTimer_->setSingleShot(true);
    deliveryTimer_->setInterval(deliveryPause);
    connect(deliveryTimer_, &QTimer::timeout, this, &MB_Update::deliverReports);
}

MB_Update::~MB_Update() {
    shutdown();
}

bool MB_Update::startDownload(const QString& path) {
    if (link_.downloadBusy.load()) return false;
    // Set here, before the window's next tick can look at it, not later in the thread.
    link_.downloadBusy.store(true);
    transferCancelled_.store(false);
    {
        std::lock_guard lock(mutex_);
        downloadFileName_ = path;
        startPending_ = true;
    }
    wake_.notify_all();
    // A window that never downloads never pays for the thread. A thread that has ended on a
    // stop starts again only to hand the window back its line.
    if (!isRunning()) start();
    return true;
}

void MB_Update::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_.store(true);
    }
    wake_.notify_all();
}

void MB_Update::cancelTransfer() {
    transferCancelled_.store(true);
    wake_.notify_all();
}

void MB_Update::shutdown() {
    requestStop();
    // The window may be half torn down by now: it hears nothing more from this object.
    blockSignals(true);
    // The thread may be waiting for this thread to take its start line; deliver such calls
    // while waiting, or both would wait for ever.
    while (!wait(10)) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    deliveryTimer_->stop();
    // Reports the thread made but nobody will read; taking the lock also orders its last
    // writes before this object is destroyed.
    std::lock_guard lock(reportsMutex_);
    reports_.clear();
}

void MB_Update::run() {
    for (;;) {
        QString path;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return startPending_ || stopping(); });
            if (stopping()) {
                // A start that came too late to run must not leave the window locked out.
                if (startPending_) link_.downloadBusy.store(false);
                return;
            }
            startPending_ = false;
            path = downloadFileName_;
        }
        transfer(path);
        if (stopping()) return;
    }
}

void MB_Update::transfer(const QString& path) {
    // The start line (or the can't-open line) is handed over before anything is sent; the
    // rest goes in batches.
    bool first = true;
    const TransferHooks hooks{
        [this, &first](const QString& line) {
            if (first) handOverLine(line);
            else queueLine(line);
            first = false;
        },
        [this](int sent, int planned) { queueProgress(sent, planned); },
        [this] { return transferEnding(); },
    };
    transferFile(link_, path, hooks);
    link_.downloadBusy.store(false);
    report({Report::Finished, {}, 0, 0}, HandOver::Now);
}

void MB_Update::handOverLine(const QString& line) {
    if (stopping()) return;
    report({Report::Line, line, 0, 0}, HandOver::AndWait);
}

void MB_Update::queueLine(const QString& line) {
    report({Report::Line, line, 0, 0}, HandOver::Batched);
}

void MB_Update::queueProgress(int sent, int planned) {
    report({Report::Progress, {}, sent, planned}, HandOver::Batched);
}

// Reports travel in one queue of their own, so they arrive in the order they were made
// whichever way each was handed over; a posted call only tells the window's thread to look,
// and is needed only when that thread is not going to look anyway.
void MB_Update::report(Report item, HandOver handOver) {
    bool post = handOver != HandOver::Batched;
    {
        std::lock_guard lock(reportsMutex_);
        reports_.push_back(std::move(item));
        if (!deliveryDue_) post = true;
        if (post) deliveryDue_ = true;
    }
    if (post)
        QMetaObject::invokeMethod(this, "deliverReports",
                                  handOver == HandOver::AndWait ? Qt::BlockingQueuedConnection
                                                                : Qt::QueuedConnection);
}

void MB_Update::deliverReports() {
    std::deque<Report> batch;
    bool lookAgain;
    {
        std::lock_guard lock(reportsMutex_);
        batch.swap(reports_);
        // Reports that came since the last look mean more are on the way, unless the transfer
        // has ended; then the timer looks again, and the thread posts nothing meanwhile.
        lookAgain = !batch.empty() && batch.back().kind != Report::Finished;
        deliveryDue_ = lookAgain;
    }
    if (lookAgain)
        deliveryTimer_->start();
    else
        deliveryTimer_->stop();

    // A count is dropped when a newer one of the same transfer follows in this batch.
    std::vector<bool> superseded(batch.size(), false);
    bool newerCount = false;
    for (size_t i = batch.size(); i-- > 0;) {
        if (batch[i].kind == Report::Finished) newerCount = false;
        if (batch[i].kind != Report::Progress) continue;
        superseded[i] = newerCount;
        newerCount = true;
    }
    // A fast transfer makes thousands of lines between two looks. The window's thread gives a
    // delivery a few milliseconds a turn of its event loop, in runs of lines that a memo takes
    // in about a millisecond each; what is left goes back to the front of the queue, in order,
    // for the next turn.
    QElapsedTimer spent;
    spent.start();
    QStringList lines; // the run of lines being delivered
    const auto deliverLines = [&] {
        if (lines.isEmpty()) return;
        emit logLines(lines);
        lines.clear();
    };
    size_t i = 0;
    for (; i < batch.size(); ++i) {
        const Report& item = batch[i];
        // A count a newer one replaces is no report at all: it must not cut a run of lines, or
        // a transfer's lines, each followed by its count, would go one line a turn.
        if (superseded[i]) continue;
        if (item.kind != Report::Line || lines.size() >= linesPerRun) deliverLines();
        if (lines.isEmpty() && spent.elapsed() >= deliveryTurnMs) break;
        switch (item.kind) {
        case Report::Line:
            emit logLine(item.line);
            lines << item.line;
            break;
        case Report::Progress:
            emit progress(item.sent, item.planned);
            break;
        case Report::Finished:
            emit transferFinished();
            break;
        }
    }
    deliverLines();
    if (i == batch.size()) return;
    {
        std::lock_guard lock(reportsMutex_);
        reports_.insert(reports_.begin(), std::make_move_iterator(batch.begin() + i),
                        std::make_move_iterator(batch.end()));
        deliveryDue_ = true;
    }
    QMetaObject::invokeMethod(this, &MB_Update::deliverReports, Qt::QueuedConnection);
}

} // namespace tarvolin
