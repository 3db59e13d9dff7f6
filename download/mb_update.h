// The download thread: one for the life of the program, waiting between transfers, sending one
// file per start with Write File Record requests while downloadBusy keeps the window off the line.
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

class QTimer;

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>

namespace tarvolin {

class ModbusLink;

class MB_Update final : public QThread {
    Q_OBJECT
public:
    // The thread is created suspended: it starts with the first startDownload and then waits
    // for the next. Create the object on the user-interface thread: it lives there, and every
    // signal below is emitted there. The records go over link, which must outlive the thread.
    explicit MB_Update(ModbusLink& link, QObject* parent = nullptr);
    ~MB_Update() override;

    // User-interface thread. Does nothing and returns false while the link's downloadBusy is
    // set; else sets downloadBusy, hands path to the thread and lets it run.
    bool startDownload(const QString& path);

    // Any thread. The thread ends after its current transaction; no further record is sent.
    // Cancel the link's waits as well to end that transaction at once.
    void requestStop();
    // Any thread. The transfer in progress ends after its current transaction; the thread
    // waits for the next start. The link's Close uses it: the transaction itself is cancelled
    // on the link.
    void cancelTransfer();
    // User-interface thread. requestStop, then wait for the thread to end; nothing is reported
    // after this begins. The destructor calls it.
    void shutdown();

signals:
    // One finished debug-log line, every one and in order. The start line is delivered before
    // the thread goes on; the others arrive in batches, each within some tens of milliseconds of
    // being made, even while the next record waits for its answer.
    void logLine(const QString& line);
    // The same lines, a run of them at a time, each run right after its last line's logLine:
    // a memo takes a thousand lines of a fast download in one append far quicker than in a
    // thousand.
    void logLines(const QStringList& lines);
    // Records confirmed by the device of those planned, never decreasing during a transfer and
    // ending with (n, n) when every record went. While records go fast only the newest count of
    // a batch is delivered: a bar needs no more, and the window is not woken for every record.
    void progress(int sent, int planned);
    // The file is closed and downloadBusy is clear, whatever the outcome. Delivered at once.
    void transferFinished();

protected:
    void run() override;

private:
    void transfer(const QString& path);
    bool stopping() const { return stopRequested_.load(); }
    bool transferEnding() const { return stopping() || transferCancelled_.load(); }

    struct Report {
        enum Kind { Line, Progress, Finished } kind;
        QString line;
        int sent;
        int planned;
    };
    enum class HandOver { Batched, Now, AndWait };
    void report(Report item, HandOver handOver);
    // Runs on the window's thread: emits the reports made so far, in order, and looks again
    // after a pause while they keep coming.
    Q_INVOKABLE void deliverReports();

    void handOverLine(const QString& line);
    void queueLine(const QString& line);
    void queueProgress(int sent, int planned);

    ModbusLink& link_;
    std::atomic<bool> transferCancelled_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool startPending_ = false; // guarded by mutex_
    QString downloadFileName_;  // guarded by mutex_
    std::atomic<bool> stopRequested_{false};
    std::mutex reportsMutex_;
    std::deque<Report> reports_; // guarded by reportsMutex_
    // The window's thread will look at reports_ without being told: a delivery is posted or
    // deliveryTimer_ runs. Guarded by reportsMutex_.
    bool deliveryDue_ = false;
    QTimer* deliveryTimer_ = nullptr; // window's thread only
};

} // namespace tarvolin
