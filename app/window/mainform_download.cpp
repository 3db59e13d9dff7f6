// Firmware and profile download on the download thread.
#include "app/window/device_link.h"
#include "app/controls/file_choice.h"
#include "app/window/mainform.h"
#include "download/mb_update.h"

#include <QPlainTextEdit>
#include <QProgressBar>

namespace tarvolin {

void TMainForm::createDownloadThread() {
    downloadThread = new MB_Update(deviceLink->link(), this);
    // A run of lines at a time: one append to the memo and one write to the session log.
    connect(downloadThread, &MB_Update::logLines, this, &TMainForm::debugLogLines);
    connect(downloadThread, &MB_Update::progress, this, [this](int sent, int planned) {
        DownloadProgress->setRange(0, planned);
        DownloadProgress->setValue(sent);
        DownloadProgress->show();
    });
    connect(downloadThread, &MB_Update::transferFinished, DownloadProgress, &QWidget::hide);
}

void TMainForm::BtDownloadClick() {
    // The thread has the line while a transfer runs; not even the dialog opens.
    if (downloadBusy() || !pendingDownload.isEmpty()) return;
    const QString path = chooseFile(openDialog1());
    if (path.isEmpty()) return;
    // A request of the register workbench sets time-outs of its own around its one send; the
    // download's transactions, which run on a thread of their own, must not find them on the
    // link. The transfer starts once that request is over (it ends within its worst case, a
    // few hundred milliseconds), and no other starts meanwhile.
    if (deviceLink->oncePending() > 0) {
        pendingDownload = path;
        return;
    }
    downloadThread->startDownload(path);
}

} // namespace tarvolin
