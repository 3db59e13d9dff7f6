#include "download/mb_update.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>

#include "comm/result_codes.h"
#include "comm/transactions.h"
#include "download/download_busy.h"
#include "download/download_lines.h"
#include "download/record_plan.h"

namespace tarvolin {

namespace {

// The device takes downloads at unit 1 only, whatever address the window polls.
constexpr uint8_t downloadUnit = 1;
constexpr uint8_t writeFileRecordFunction = 21;
constexpr uint8_t referenceType = 6;
constexpr auto busyPause = std::chrono::milliseconds(250);

std::span<const uint8_t> asBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

} // namespace

MB_Update::MB_Update(QObject* parent) : QThread(parent) {
    start();
}

MB_Update::~MB_Update() {
    shutdown();
}

bool MB_Update::startDownload(const QString& path) {
    if (downloadBusy.load()) return false;
    // Set here, before the window's next tick can look at it, not later in the thread.
    downloadBusy.store(true);
    {
        std::lock_guard lock(mutex_);
        downloadFileName_ = path;
        startPending_ = true;
    }
    wake_.notify_all();
    return true;
}

void MB_Update::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_.store(true);
    }
    wake_.notify_all();
}

void MB_Update::shutdown() {
    requestStop();
    // The window may be half torn down by now: it hears nothing more from this object.
    blockSignals(true);
    // The thread may be waiting for this thread to take its start line; deliver such calls
    // while waiting, or both would wait for ever.
    while (!wait(10)) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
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
                if (startPending_) downloadBusy.store(false);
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
    downloadBusy.store(false);
    report({Report::Finished, {}, 0, 0}, Qt::QueuedConnection);
}

// Stops at the first record the device refuses, and when the program is quitting.
void MB_Update::sendRecords(const DownloadPlan& plan, std::span<const uint8_t> bytes) {
    const int planned = static_cast<int>(plan.records.size());
    queueProgress(0, planned);
    for (int i = 0; i < planned; ++i) {
        if (stopping()) return;
        const PlannedRecord& record = plan.records[static_cast<size_t>(i)];
        RecordPayload payload = recordPayload(bytes, record);
        int rc;
        for (;;) {
            rc = writeFileRecord(downloadUnit, writeFileRecordFunction, referenceType,
                                 plan.fileNumber, record.recordNumber, payload.data.data(),
                                 payload.recordLength, payload.dataLength);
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

// Waits before a busy record is written again; false when the program is quitting.
bool MB_Update::pauseAfterBusy() {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, busyPause, [this] { return stopping(); });
}

void MB_Update::handOverLine(const QString& line) {
    if (stopping()) return;
    report({Report::Line, line, 0, 0}, Qt::BlockingQueuedConnection);
}

void MB_Update::queueLine(const QString& line) {
    report({Report::Line, line, 0, 0}, Qt::QueuedConnection);
}

void MB_Update::queueProgress(int sent, int planned) {
    report({Report::Progress, {}, sent, planned}, Qt::QueuedConnection);
}

// Reports travel in one queue of their own, so they arrive in the order they were made
// whichever way each was handed over; the posted call only tells the window's thread to look.
void MB_Update::report(Report item, Qt::ConnectionType handOver) {
    {
        std::lock_guard lock(reportsMutex_);
        reports_.push_back(std::move(item));
    }
    QMetaObject::invokeMethod(this, "deliverReports", handOver);
}

void MB_Update::deliverReports() {
    std::deque<Report> batch;
    {
        std::lock_guard lock(reportsMutex_);
        batch.swap(reports_);
    }
    for (const Report& item : batch) {
        switch (item.kind) {
        case Report::Line:
            emit logLine(item.line);
            break;
        case Report::Progress:
            emit progress(item.sent, item.planned);
            break;
        case Report::Finished:
            emit transferFinished();
            break;
        }
    }
}

} // namespace tarvolin
