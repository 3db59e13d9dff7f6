// The register workbench's Devices window: made on the first "Devices…", polling the devices on
// the window's own link between its ticks, told when a tick ends and when the line opens or
// closes.
#include "app/pages/device_poll_timing.h"
#include "app/pages/devices_window.h"
#include "app/pages/link_status_panel.h"
#include "app/pages/snapshot_panel.h"
#include "app/window/device_link.h"
#include "app/window/mainform.h"
#include "download/download_lines.h"
#include "download/mb_update.h"

#include <QTimer>

namespace tarvolin {

std::optional<int> TMainForm::msToNextTick() const {
    if (!Timer1->isActive()) return std::nullopt;
    if (tickRunning || tickMissed) return 0;
    return std::max(0, Timer1->remainingTime());
}

DevicesWindow* TMainForm::devices() const {
    return devicesWindow;
}

void TMainForm::BtDevicesClick() {
    if (!devicesWindow) {
        DevicesWindow::Station station;
        DevicePoller::Line& line = station.line;
        line.pollable = [this] {
            return connectionOpen() && !connecting && !closingLink && !linkStatus->reconnecting() &&
                   !downloadBusy() && pendingDownload.isEmpty() && !bulkRunning();
        };
        line.accepts = [this] { return linkAccepts(); };
        line.writable = [this] {
            return connectionOpen() && !connecting && !linkStatus->reconnecting() &&
                   pendingDownload.isEmpty();
        };
        line.opening = [this] { return connecting; };
        line.downloadBusy = [this] { return downloadBusy(); };
        line.msToNextTick = [this] { return msToNextTick(); };
        line.tickIntervalMs = [this] { return Timer1->interval(); };
        line.timing = [this] {
            const ModbusLink& link = deviceLink->link();
            LineTiming t;
            t.carrier = link.tcpMode()      ? LineCarrier::modbusTcp
                        : link.rtuOverTcp() ? LineCarrier::rtuOverTcp
                                            : LineCarrier::serial;
            t.baud = link.baudRate();
            t.times = deviceLink->lineTimes();
            return t;
        };
        station.log = [this](const QString& text) { debugLog(text); };
        station.snapshots = snapshotPanel;
        devicesWindow = new DevicesWindow(*deviceLink, std::move(station), this);
        connect(this, &TMainForm::tickEnded, devicesWindow, &DevicesWindow::lineChanged);
        connect(this, &TMainForm::lineChanged, devicesWindow, &DevicesWindow::lineChanged);
        connect(devicesWindow, &DevicesWindow::workspaceChanged, this,
                [this](const QString& path) { workspaceFile = path; });
        if (!workspaceFile.isEmpty()) devicesWindow->openWorkspace(workspaceFile);
    }
    devicesWindow->show();
    devicesWindow->raise();
    devicesWindow->activateWindow();
}

void TMainForm::startPendingDownload() {
    if (pendingDownload.isEmpty() || deviceLink->oncePending() > 0) return;
    const QString path = pendingDownload;
    pendingDownload.clear();
    if (connectionOpen() && !closingLink)
        downloadThread->startDownload(path);
    else
        debugLog(downloadLineClosedLine(path));
}

} // namespace tarvolin
