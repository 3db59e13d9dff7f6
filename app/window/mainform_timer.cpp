// The poll tick: all periodic traffic with the device while a connection is open.
#include "app/window/mainform.h"

#include <QCheckBox>
#include <QTimer>

namespace tarvolin {

QCoro::Task<> TMainForm::Timer1Timer() {
    // Ticks never overlap: one that falls due while another waits for the device is merged
    // into a single tick that runs as soon as the running one ends.
    if (tickRunning) {
        tickMissed = true;
        co_return;
    }
    tickMissed = false;
    // The download thread owns the line while it transfers.
    if (downloadBusy()) co_return;
    // A Read all or a restore has the line for its blocks; polling resumes after it.
    if (bulkRunning()) co_return;
    if (!connectionOpen()) co_return;
    tickRunning = true;
    emit tickStarted();
    const unsigned connection = connectionCount;
    // Each step goes on only while the connection it started on is still there.
    const auto stillOpen = [this, connection] {
        return connection == connectionCount && connectionOpen();
    };

    // Each step is awaited as a named task: temporaries inside a co_await expression are
    // not safe with every compiler this builds with.
    QCoro::Task<> remote = pollRemoteResponse();
    co_await remote;

    QWidget* page = activePage();
    if (stillOpen() && (page == TabData2 || page == TabData1)) {
        QCoro::Task<> poll = page == TabData2 ? PollVirtualStep() : PollData1Step();
        co_await poll;
    }
    if (stillOpen() && CB_Console_RD->isChecked()) {
        QCoro::Task<> console = consoleRead();
        co_await console;
    }
    if (stillOpen() && CB_Log_RD->isChecked()) {
        QCoro::Task<> log = logRead();
        co_await log;
    }
    if (stillOpen() && CB_Fifo_RD->isChecked()) {
        QCoro::Task<> fifo = fifoRead();
        co_await fifo;
    }

    tickRunning = false;
    if (tickMissed) {
        // The merged tick is due at once; it clears tickMissed when it starts.
        if (stillOpen() && Timer1->isActive())
            QTimer::singleShot(0, this, &TMainForm::Timer1Timer);
        else
            tickMissed = false;
    }
    // The gap to the next tick, where the register workbench's requests go.
    emit tickEnded();
}

} // namespace tarvolin
