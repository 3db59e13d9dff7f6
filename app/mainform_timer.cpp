// The poll tick: all periodic traffic with the device while a connection is open.
#include "app/mainform.h"
#include "download/download_busy.h"

#include <QCheckBox>

namespace tarvolin {

void TMainForm::Timer1Timer() {
    // A piece that lets the event loop run (a message box) must not start a second tick inside
    // the first one.
    if (tickRunning) return;
    // The download thread owns the line while it transfers.
    if (downloadBusy) return;
    if (!connectionOpen()) return;
    tickRunning = true;

    pollRemoteResponse();

    QWidget* page = activePage();
    if (page == TabData2)
        PollVirtualStep();
    else if (page == TabData1)
        PollData1Step();

    if (CB_Console_RD->isChecked()) consoleRead();
    if (CB_Log_RD->isChecked()) logRead();
    if (CB_Fifo_RD->isChecked()) fifoRead();

    tickRunning = false;
}

} // namespace tarvolin
