// The row of snapshot controls under the pages and everything behind it: Read all, saving a
// snapshot, comparing the grids (or two files) with one, restoring a snapshot's writable
// values, the value log, the plot and the service report. The rules (file formats, comparing,
// what a restore may write and how it is reported, the report's contents) are in snapshot/ and
// report/; here they meet the grids and the link.
#pragma once

#include "app/pages/device_value_log.h"
#include "app/window/grid_side.h"
#include "comm/result_codes.h"
#include "report/service_report.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

class QCheckBox;
class QFile;
class QFileDialog;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tarvolin {

class BlockReader;
class DeviceLink;
class PlotWindow;
struct BlockPlan;
struct RestoreWrite;

class SnapshotPanel : public QFrame {
    Q_OBJECT
public:
    // What the panel needs of the window around it.
    struct Window {
        std::function<GridSide(GroupKind)> grid;
        // The unit each grid's values are read from and written to.
        std::function<int(GroupKind)> unit;
        // The "Virtual" tab is shown: its grid takes part.
        std::function<bool()> virtualShown;
        // The line is open and not being closed.
        std::function<bool()> lineOpen;
        // A download has the line.
        std::function<bool()> downloadBusy;
        std::function<void(const QString&)> log;
        std::function<void(const QStringList&)> logLines;
        // What a service report takes from the window, as it stands when the report is made:
        // the program, the connection, the technician, the link's counters and the debug log.
        std::function<ServiceReport()> reportFrame;
    };
    SnapshotPanel(Window window, DeviceLink& link, BlockReader& reader, QWidget* parent);
    ~SnapshotPanel() override;

    // Read all reads every block of the Data 1 map and, while its tab is shown, of the Virtual
    // map, through the link; the window's ticks wait meanwhile.
    QCoro::Task<> BtReadAllClick();
    void BtSaveValuesClick();
    // Compare and Restore read all first when a connection is open.
    QCoro::Task<> BtCompareClick();
    QCoro::Task<> BtRestoreClick();
    // "Service report…": reads all while the line is open (else takes the values as last
    // read), asks for a name and writes NAME.html and NAME.pdf of the station, its values
    // marked against the snapshot last compared with the device, if any. A Read all that is
    // cancelled or stops writes nothing.
    QCoro::Task<> BtServiceReportClick();
    // Ends a Read all or a restore at once; a transaction already on the line is left to end.
    void BtCancelClick();
    void BtLogToFileClick();
    void CB_OnlyDifferingClick();
    // The context menu of a grid row: the value log takes the row (data row from 0) from then
    // on, or leaves it.
    void LogThisRow(GroupKind grid, int row, bool log);
    bool rowLogged(GroupKind grid, int row) const;
    // The context menu of a grid row: the plot window shows the row's values from then on.
    void PlotThisRow(GroupKind grid, int row, bool plot);
    bool rowPlotted(GroupKind grid, int row) const;

    // The rows of the register workbench's devices (app/pages/devices_window.h) go into the
    // same value log and plot as the grids' rows. A device is told by the id the Devices
    // window gave it, a row by its index in the build of the device's rows (`generation`) it
    // was chosen in; chosen in an earlier build, it is another row now.
    void LogDeviceRow(int device, unsigned generation, int row, bool log);
    bool deviceRowLogged(int device, unsigned generation, int row) const;
    // `name` names the plot's line.
    void PlotDeviceRow(int device, unsigned generation, int row, const QString& name, bool plot);
    bool deviceRowPlotted(int device, unsigned generation, int row) const;
    // What a read of a device's rows brought, for the log and the plot.
    void deviceRowsRead(int device, unsigned generation, std::span<const DeviceRowLogEntry> rows);

    // A button of the window's own, placed after "Only differing rows": it takes its room from
    // the state line beside it, so that no other control moves, whichever is shown.
    void addWindowButton(QPushButton* button);

    // A Read all or a restore runs.
    bool busy() const { return busy_; }
    // A service report waits for its Read all: quitting now leaves it unwritten.
    bool reportRunning() const { return reporting_; }
    // A grid was rebuilt: its rows lost the comparison's marks.
    void gridRebuilt() { CB_OnlyDifferingClick(); }
    // What every read of a block leaves for the value log and the plot (BlockReader's hook).
    void blockRead(const GridSide& grid, const BlockPlan& plan, ResultCode result);

private:
    void createControls();
    void addRowMenu(const GridSide& grid);
    // The rows of both grids as a snapshot holds them: Data 1, and Virtual while its tab is
    // shown.
    Snapshot gridsSnapshot() const;
    // Closes the value log; a reason says why it could not go on, and is shown.
    void stopValueLog(const QString& reason);
    QCoro::Task<bool> readAllGrids();
    // A report that ends without its files: the state line and the debug log say why.
    void reportNotWritten(const QString& why);
    QCoro::Task<bool> readGridBlocks(GridSide grid, int unit, unsigned token);
    QCoro::Task<> restoreWrites(QString fileName, std::vector<RestoreWrite> writes,
                                std::size_t skipped, std::size_t unticked);
    // The progress bar takes the place of the state line while an operation runs, and only
    // Cancel can be pressed.
    unsigned begin(int steps);
    void end(const QString& outcome);

    Window window_;
    DeviceLink& link_;
    BlockReader& reader_;

    QPushButton* readAll_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* logToFile_ = nullptr;
    QPushButton* serviceReport_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QCheckBox* onlyDiffering_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* state_ = nullptr;
    QHBoxLayout* status_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* compareDialog_ = nullptr;
    QFileDialog* logDialog_ = nullptr;
    QFileDialog* reportDialog_ = nullptr;

    // The snapshot the grids were last compared with, under its file's name: the reference of
    // the service report.
    std::optional<ReportReference> lastCompared_;

    // A Read all or a restore runs; `token_` changes when it is cancelled, so that the handler
    // resumed afterwards by its transaction's result knows it has been left.
    bool busy_ = false;
    unsigned token_ = 0;
    bool reporting_ = false;

    // The value log: open while logging; the rows it takes, per grid (GridSide::index()), for
    // the build of the grid they were chosen in.
    std::unique_ptr<QFile> log_;
    std::set<int> logged_[2];
    unsigned loggedGeneration_[2] = {~0u, ~0u};

    // The plot window, made when the first row is plotted, and the build of each grid its
    // lines belong to.
    QPointer<PlotWindow> plot_;
    unsigned plottedGeneration_[2] = {~0u, ~0u};

    // The devices' rows taken by the log and the plot, by device.
    struct DeviceMarks {
        unsigned loggedGeneration = ~0u;
        std::set<int> logged;
        unsigned plottedGeneration = ~0u;
    };
    std::map<int, DeviceMarks> deviceMarks_;
    std::size_t deviceRowsLogged() const;
};

} // namespace tarvolin
