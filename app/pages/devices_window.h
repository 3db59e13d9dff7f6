// "Devices…": the register workbench, a window of its own beside the main window. The devices
// of other makers on the station's line, each a unit with a name, a poll rate, the base its
// manual counts addresses from, how far its reads may go across registers nobody defined, and
// its rows; a grid of the chosen device's rows with their values, polled between the
// station's ticks on the main window's link (app/pages/device_poller.h) while this window is
// open; values typed into writable rows written and read back; rows into the value log and
// the plot of the grids; a device's rows from and to register map files (CSV, JSON), and all
// devices as one workspace file, the last one opened again at the next start.
//
// The rules are the workbench's (workbench/): rows, value types, orders, the entry rule, the
// request plan and the files.
#pragma once

#include "app/pages/device_poller.h"
#include "workbench/row_input.h"
#include "workbench/workspace.h"

#include <QString>
#include <QWidget>
#include <qcorotask.h>

#include <functional>
#include <vector>

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTableWidget;
class QTimer;

namespace tarvolin {

class DeviceRowsModel;
class SnapshotPanel;

class DevicesWindow : public QWidget {
    Q_OBJECT
public:
    // What the window needs of the main window.
    struct Station {
        DevicePoller::Line line;
        // A line for the main window's debug log.
        std::function<void(const QString&)> log;
        // The value log and the plot the grids' rows go to.
        SnapshotPanel* snapshots = nullptr;
    };
    DevicesWindow(DeviceLink& link, Station station, QWidget* parent);
    ~DevicesWindow() override;

    // ---- Handlers ---------------------------------------------------------------------------
    void BtOpenWorkspaceClick();
    void BtSaveWorkspaceClick();
    void BtSaveWorkspaceAsClick();
    void BtAddDeviceClick();
    void BtRemoveDeviceClick();
    void BtAddRowClick();
    void BtEditRowClick();
    void BtRemoveRowClick();
    void BtImportRowsClick();
    void BtExportRowsClick();
    // The value typed into a writable row of the chosen device: written and read back.
    QCoro::Task<> writeValue(int device, int row, QString text);

    // Opens a workspace file in place of the devices there are; false, and nothing changed,
    // when the file is refused (said in a message box with the line and column).
    bool openWorkspace(const QString& path);
    // The workspace file opened or saved last; empty for none.
    const QString& workspacePath() const { return workspacePath_; }
    // Devices or rows changed since the workspace was last opened or saved. With no workspace
    // file, no devices is nothing to lose; with one, removing them all is a change.
    bool unsavedChanges() const {
        return unsaved_ && (!devices_.empty() || !workspacePath_.isEmpty());
    }
    Workspace workspace() const;

    // The devices in the list's order, and the chosen one (-1 for none).
    int deviceCount() const { return int(devices_.size()); }
    int currentDevice() const;
    void selectDevice(int index);
    // The id a device has while the window lives (the poller's, the log's and the plot's).
    int deviceId(int index) const { return devices_[std::size_t(index)].id; }
    DeviceRowsModel* rowsOf(int index) const { return devices_[std::size_t(index)].rows; }
    DevicePoller& poller() { return *poller_; }
    // Tells the poller the line may have changed (a tick ended, Open, Close).
    void lineChanged();

signals:
    // The workspace file the window works with changed (opened or saved under a name).
    void workspaceChanged(const QString& path);
    // A typed value's write has ended as said.
    void writeEnded(int device, int row, DevicePoller::WriteOutcome outcome);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Entry {
        int id = 0;
        WorkbenchDevice device;
        DeviceRowsModel* rows = nullptr;
    };
    void createControls();
    Entry* current();
    int addDevice(WorkbenchDevice device);
    void clearDevices();
    // The chosen device's rows replaced: the model, the poller, the list.
    void setRows(Entry& entry, std::vector<DeviceRow> rows);
    void showDevice();
    void showListRow(int index);
    void applySettings();
    void applyName();
    void changed();
    void say(const QString& text);
    void addRowMenu();
    // A row name given twice would make a map file nobody can read back.
    std::optional<QString> rowTextsProblem(const RowTexts& texts, int replacing) const;
    QString uniqueDeviceName() const;

    DeviceLink& link_;
    Station station_;
    DevicePoller* poller_ = nullptr;
    std::vector<Entry> devices_;
    int nextId_ = 0;
    QString workspacePath_;
    bool unsaved_ = false;
    bool showingDevice_ = false;

    QPushButton* openWorkspace_ = nullptr;
    QPushButton* saveWorkspace_ = nullptr;
    QPushButton* saveWorkspaceAs_ = nullptr;
    QTableWidget* list_ = nullptr;
    QPushButton* addDevice_ = nullptr;
    QPushButton* removeDevice_ = nullptr;
    QLineEdit* name_ = nullptr;
    QSpinBox* unit_ = nullptr;
    QSpinBox* poll_ = nullptr;
    QComboBox* base_ = nullptr;
    QComboBox* gaps_ = nullptr;
    QTableView* grid_ = nullptr;
    QPushButton* addRow_ = nullptr;
    QPushButton* editRow_ = nullptr;
    QPushButton* removeRow_ = nullptr;
    QPushButton* importRows_ = nullptr;
    QPushButton* exportRows_ = nullptr;
    QLabel* state_ = nullptr;
    QTimer* ages_ = nullptr;
    QFileDialog* workspaceOpenDialog_ = nullptr;
    QFileDialog* workspaceSaveDialog_ = nullptr;
    QFileDialog* importDialog_ = nullptr;
    QFileDialog* exportDialog_ = nullptr;
};

} // namespace tarvolin
