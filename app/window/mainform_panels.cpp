// The features that are classes of their own, wired to the window: the snapshot controls and
// the status bar under the pages, and the one step that reads a block into a grid.
#include "app/controls/named.h"
#include "app/controls/string_grid_view.h"
#include "app/controls/updown.h"
#include "app/pages/link_status_panel.h"
#include "app/pages/snapshot_panel.h"
#include "app/window/block_reader.h"
#include "app/window/device_link.h"
#include "app/window/mainform.h"
#include "download/mb_update.h"
#include "regmap/grid_model.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tarvolin {

// Ties the panels to the window through callbacks, so that the snapshot panel and the block reader
// ask for the grid, the unit, the edited row and the state of the line at the moment they need
// them. createPanels() makes the block reader first, because the snapshot panel takes a reference
// to it, and the status panel last. The status panel's signals then switch the device buttons and
// refresh the ages in both grids.
GridSide TMainForm::gridSide(GroupKind kind) const {
    return kind == GroupKind::Main ? GridSide{Data1Grid, data1Rows, kind}
                                   : GridSide{Data2Grid, virtualRows, kind};
}

int TMainForm::unitOf(GroupKind kind) const {
    return kind == GroupKind::Main ? slaveAddress : UD_VSel->position();
}

// While edit.grid is null the edit counts as one in Data1Grid; a grid that does not hold the edit
// gets noRow.
int TMainForm::editedRowOf(const GridSide& grid) const {
    return (edit.grid ? edit.grid : Data1Grid) == grid.view ? edit.row : noRow;
}

bool TMainForm::bulkRunning() const {
    return snapshotPanel && snapshotPanel->busy();
}

// Needs createPanels() to have run: linkStatus is used without a check.
void TMainForm::setReconnectClock(std::function<int64_t()> nowMs) {
    linkStatus->setReconnectClock(std::move(nowMs));
}

void TMainForm::createPanels(QVBoxLayout* layout) {
    BlockReader::Hooks hooks;
    hooks.log = [this](const QString& line) { debugLog(line); };
    hooks.editedRow = [this](const GridSide& grid) { return editedRowOf(grid); };
    hooks.blockRead = [this](const GridSide& grid, const BlockPlan& plan, ResultCode result) {
        snapshotPanel->blockRead(grid, plan, result);
    };
    blockReader = std::make_unique<BlockReader>(*deviceLink, std::move(hooks));

    SnapshotPanel::Window window;
    window.grid = [this](GroupKind kind) { return gridSide(kind); };
    window.unit = [this](GroupKind kind) { return unitOf(kind); };
    window.virtualShown = [this] { return tabSheetVisible(TabData2); };
    window.lineOpen = [this] { return connectionOpen() && !closingLink; };
    window.downloadBusy = [this] { return downloadBusy(); };
    window.log = [this](const QString& line) { debugLog(line); };
    window.logLines = [this](const QStringList& lines) { debugLogLines(lines); };
    window.reportFrame = [this] { return serviceReportFrame(); };
    snapshotPanel = new SnapshotPanel(std::move(window), *deviceLink, *blockReader, this);
    layout->addWidget(snapshotPanel);
    // Added after the other controls, beside "Only differing rows": it takes its room from the
    // snapshot panel's state line, so that no control moves.
    BtDevices = named(new QPushButton(QStringLiteral("Devices…"), snapshotPanel), "BtDevices");
    snapshotPanel->addWindowButton(BtDevices);
    connect(BtDevices, &QPushButton::clicked, this, &TMainForm::BtDevicesClick);
    connect(deviceLink, &DeviceLink::resultTaken, this, &TMainForm::startPendingDownload);

    linkStatus = new LinkStatusPanel(
        *deviceLink, *trafficLog, [this](const QString& line) { debugLog(line); }, this);
    connect(linkStatus, &LinkStatusPanel::lineLost, this, &TMainForm::lineLost);
    connect(linkStatus, &LinkStatusPanel::lineBack, this, [this] { enableDeviceButtons(true); });
    connect(linkStatus, &LinkStatusPanel::ticked, this, [this] {
        data1Rows->refreshAges();
        virtualRows->refreshAges();
    });
}

void TMainForm::lineLost() {
    // A running transfer ends with its record's error line before the line is dropped.
    if (downloadThread) downloadThread->cancelTransfer();
    if (edit.editingWritable()) CommitEdit(true);
    enableDeviceButtons(false);
}

} // namespace tarvolin
