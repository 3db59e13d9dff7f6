#include "download/mb_update.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <iterator>
#include <vector>

#include "comm/function_codes.h"
#include "comm/link.h"
#include "comm/result_codes.h"
#include "download/download_lines.h"
#include "download/record_plan.h"

namespace tarvolin {

namespace {

// The device takes downloads at unit 1 only, whatever address the window polls.
constexpr uint8_t downloadUnit = 1;
constexpr uint8_t referenceType = 6;
constexpr uint32_t busyPauseMs = 250;
// While reports keep coming, the window's thread takes them this long apart. Waking it for
// every record costs a download on a shared core as much again as the record itself; a bar
// and a log that move every 30 ms look no different to the technician.
constexpr auto deliveryPause = std::chrono::milliseconds(30);
// Time the window's thread spends on one delivery before it lets other events run, and the
// longest run of lines handed over in one go.
constexpr qint64 deliveryTurnMs = 4;
constexpr qsizetype linesPerRun = 200;

std::span<const uint8_t> asBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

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
    QByteArray bytes;
    bool readable = false;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // The whole image is taken at once: a file that changes or vanishes during the
            // transfer cannot mix two versions on the device.
            bytes = file.read(static_cast<qint64>(downloadReadLimit));
            readable = file.error() == QFileDevice::NoError;
        }
    }
    if (!readable) {
        queueLine(downloadCantOpenLine(path));
    } else {
        QByteArray name = path.toUtf8();
        DownloadPlan plan = planDownload(
            std::string_view(name.constData(), static_cast<size_t>(name.size())), asBytes(bytes));
        handOverLine(downloadStartLine(path, plan.startText));
        if (plan.verdict == PlanVerdict::TooLarge) queueLine(downloadTooLargeLine());
        if (plan.verdict == PlanVerdict::Send) sendRecords(plan, asBytes(bytes));
    }
    link_.downloadBusy.store(false);
    report({Report::Finished, {}, 0, 0}, HandOver::Now);
}

// Stops at the first record the device refuses, and when the link is closed or the program is
// quitting; a record whose transaction was cancelled that way is not reported.
void MB_Update::sendRecords(const DownloadPlan& plan, std::span<const uint8_t> bytes) {
    const int planned = static_cast<int>(plan.records.size());
    queueProgress(0, planned);
    for (int i = 0; i < planned; ++i) {
        if (transferEnding()) return;
        const PlannedRecord& record = plan.records[static_cast<size_t>(i)];
        RecordPayload payload = recordPayload(bytes, record);
        ResultCode rc;
        for (;;) {
            rc = link_.writeFileRecord(downloadUnit, fcWriteFileRecord, referenceType,
                                       plan.fileNumber, record.recordNumber, payload.data.data(),
                                       payload.recordLength, payload.dataLength);
            if (rc == rcCancelled) return;
            if (rc != rcBusy) break;
            queueLine(downloadBusyLine(record.recordNumber));
            if (!pauseAfterBusy()) return;
        }
        if (rc != rcOk) {
            queueLine(downloadErrorLine(record.recordNumber, rc));
            return;
        }
        queueLine(downloadOkLine(record.recordNumber));
        queueProgress(i + 1, planned);
    }
}

// Waits before a busy record is written again; false when the transfer is to end (the program
// is quitting, or the link was closed).
bool MB_Update::pauseAfterBusy() {
    // In short steps, so that a stop of this thread ends the pause as soon as a cancel of the
    // link does.
    constexpr uint32_t stepMs = 10;
    for (uint32_t waited = 0; waited < busyPauseMs; waited += stepMs)
        if (transferEnding() || !link_.pauseUnlessCancelled(stepMs)) return false;
    return !transferEnding();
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
