// The main window: every control of the service tool, its handlers and the values that the
// handlers share. The handlers are spread over several source files by the job they do:
//   mainform_layout.cpp      controls, their places and initial states, event wiring
//   mainform.cpp             construction, FormCreate, BTClearClick, UD_AddrClick, debug log
//   mainform_settings.cpp    the settings file (read in FormCreate, written in FormClose)
//   mainform_connection.cpp  Open, Close, the transport choice and the port list
//   mainform_timer.cpp       the poll tick
//   mainform_grid.cpp        the register grids, the register-map check box, the tab change
//   mainform_services.cpp    console, log, FIFO, remote commands, clock and update
//   mainform_download.cpp    the firmware and profile download
//   mainform_panels.cpp      the grids as the panels see them, and the wiring of the panels
//   mainform_report.cpp      what a service report takes from the window
//   mainform_devices.cpp     the register workbench's Devices window and what it needs
// The features that are not handlers of the window are classes of their own, which the window
// wires together: the snapshot controls (app/pages/snapshot_panel.h), the status bar with the
// health and the reconnect (app/pages/link_status_panel.h), the Traffic page
// (app/pages/traffic_page.h), the register workbench's Devices window
// (app/pages/devices_window.h); every read of a block into a grid goes through one step
// (app/window/block_reader.h).
#pragma once

#include "app/window/grid_edit.h"
#include "app/window/grid_side.h"
#include "host/settings_place.h"
#include "regmap/tables.h"
#include "report/service_report.h"
#include "services/channel_reads.h"
#include "services/log_decoder.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace tarvolin {

class BlockReader;
class DeviceLink;
class DevicesWindow;
class LinkStatusPanel;
class ScanDialog;
class LineListener;
struct FoundDevice;
class MB_Update;
class SnapshotPanel;
class TRadioGroup;
class TStringGridView;
class RegisterGridModel;
struct BlockPlan;
class TUpDown;
class SessionLog;
class TrafficLog;
class TrafficPage;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // iniPath: where the settings are kept; empty means the place that the rule of
    // settings_place.h gives for this program (beside the executable, or the user's
    // configuration folder).
    explicit TMainForm(const QString& iniPath = QString(), QWidget* parent = nullptr);
    // The settings kept at this place, its folders made at close when it says so.
    explicit TMainForm(const SettingsPlace& settingsPlace, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Every control is a child widget whose objectName is its name ("BTOpen", "Data1Grid",
    // "ME_Debug" …): whoever drives the window from outside, a test or a plugin, finds it by
    // that name. The controls themselves are the window's own.

    // ---- Values the handlers share ----------------------------------------------------------
    // Unit address of the window's requests, fixed at Open.
    int slaveAddress = 1;
    // Further empty reads of the remote-response file at the fast interval.
    int remotePollCount = 0;
    // Device type of the most recent log-data response; selects the log-data format.
    int logDeviceType = 0;
    // Where the settings are read at start and written at close.
    QString iniPath;
    // Who services the stations ("Technician" in the settings file), named in service reports.
    QString technician;

    // The link to the device and its thread; the handlers hand their transactions to it.
    DeviceLink* const deviceLink;
    // The rows of "Data 1" and "Virtual" with their RowState and cell texts: the models of
    // Data1Grid and Data2Grid.
    RegisterGridModel* const data1Rows;
    RegisterGridModel* const virtualRows;

    // Every frame on the link, the download's too, and the counters since Open.
    TrafficLog& traffic() const { return *trafficLog; }
    // The edit of a value cell as it stands (editRow, selectedRow, editGrid …).
    const GridEdit& gridEdit() const { return edit; }

    // A transaction may be started: the serial port is open or a TCP connection was made.
    bool connectionOpen() const;
    // The window takes work for the device now: the line is open, or Open is still connecting
    // (the work goes on the line once connected, or is reported with -1 if the connect fails).
    // Not while Close sends what is left, nor while a lost connection is made again.
    bool linkAccepts() const;
    // Close is sending the changes the user committed before it closes the line.
    bool linkClosing() const { return closingLink; }
    // A download has the line: the window's operations that talk to the device do nothing.
    bool downloadBusy() const;
    // No tick runs or is due at once, and nothing is queued on the link, in flight, or waiting
    // to be taken by a handler.
    bool linkIdle() const;
    // The clock of the reconnect's back-off: the steady clock's milliseconds. A test sets one of
    // its own and moves it on, instead of waiting whole seconds of back-off.
    void setReconnectClock(std::function<int64_t()> nowMs);
    // The snapshot controls under the pages: Read all, Save, Compare, Restore, the value log
    // and the plot.
    SnapshotPanel& snapshots() const { return *snapshotPanel; }
    // A Read all or a restore runs: the ticks wait.
    bool bulkRunning() const;
    // Milliseconds until the next tick is due: none while no tick comes (the timer stopped), 0
    // while one runs or is due. What the register workbench fits its requests into.
    std::optional<int> msToNextTick() const;
    // The Devices window, made by the first "Devices…"; nullptr before.
    DevicesWindow* devices() const;
    // A grid as the handlers and the panels see it, and the unit its values come from.
    GridSide gridSide(GroupKind kind) const;
    int unitOf(GroupKind kind) const;

    // Appends one line to the debug log. User-interface thread only.
    void debugLog(const QString& line);
    // Appends lines to the debug log, one line each, in one go.
    void debugLogLines(const QStringList& lines);

    // The page control's active page. Changing it or a tab's visibility from code does not run
    // PageControl1Change; that runs only when the user picks a tab.
    QWidget* activePage() const;
    void setActivePage(QWidget* sheet);
    bool tabSheetVisible(QWidget* sheet) const;
    // Hiding the active sheet leaves "Data 1" active.
    void setTabSheetVisible(QWidget* sheet, bool visible);

    // ---- Handlers: window and settings --------------------------------------------------------
    void FormCreate();
    void FormClose();
    void BTClearClick();
    void UD_AddrClick();

    // ---- Handlers: connection ---------------------------------------------------------------
    // Over TCP the connect runs on the link's thread: the window shows that it is connecting,
    // and Close ends the attempt.
    QCoro::Task<> BTOpenClick();
    // Stops polling and drops the reads queued; the changes already committed still go on the
    // line, in order, and the line is closed after the last. A second Close cancels them.
    void BTCloseClick();
    void RG_Ser_IPClick();
    // Puts the serial ports present now at the top of CbCom1, above COM1 ... COM63, each with
    // its maker, product and serial number as the item's tool tip; the text typed or chosen in
    // the box stays as it is. Run each time the list drops down.
    void refreshPortList();

    // ---- Handlers: the register workbench --------------------------------------------------
    // "Devices…" shows the Devices window (made once, kept while the window lives), with the
    // workspace last used the first time.
    void BtDevicesClick();

    // ---- Handlers: field kit ----------------------------------------------------------------
    // "Scan…" shows the scan dialog (made once, kept while the window lives).
    void BtScanClick();
    // The scan dialog's "Use": a device's line and unit into the connection controls.
    void useScannedDevice(const FoundDevice& device, const QString& portName);
    // The Traffic page's "Listen": on opens the port of the port box at its rate and parity
    // and listens without ever sending, the frames going to the Traffic page; off stops.
    void listenClick(bool on);
    // Listening ended (Listen pressed again, the port's device went away, the window closes).
    void stopListening(const QString& why);
    bool listening() const;
    // The line is the window's: open, being opened, closed, made again after a loss, or
    // listened to. A scan, Listen and the scan's "Use" wait for it to be free.
    bool lineInUse() const;

    // ---- Poll tick and the pieces it runs -------------------------------------------------------
    // The handlers that talk to the device are coroutines: each step hands its transaction to
    // the link and goes on with the result, while the window stays live.
    QCoro::Task<> Timer1Timer();
    QCoro::Task<> pollRemoteResponse();
    QCoro::Task<> PollData1Step();
    QCoro::Task<> PollVirtualStep();
    QCoro::Task<> consoleRead();
    QCoro::Task<> logRead();
    QCoro::Task<> fifoRead();

    // ---- Handlers: register grids --------------------------------------------------------------
    void CB_KLP4Click();
    void PageControl1Change();
    void UD_VSelChanging(bool& allowChange);
    // Shared by both grids; sender is the grid the event came from. col and row count the
    // header row and the address column like the grid does (row 1 is the first data row).
    void Data1GridSelectCell(TStringGridView* sender, int col, int row, bool& canSelect);
    void Data1GridKeyDown(TStringGridView* sender, int& key, Qt::KeyboardModifiers shift);
    void Data1GridSetEditText(TStringGridView* sender, int col, int row, const QString& value);
    void Data1GridExit(TStringGridView* sender);
    // The address buttons of "Data 1": each jumps to the address kJumpButtons gives it.
    void BT_Adr0Click();
    void BT_Adr200Click();
    void BT_Adr1000Click();
    void BT_Adr1500Click();
    void Button1Click();
    void BT_Adr2300Click();
    void Button3Click();
    void BT_Adr3000Click();
    void BT_Adr7000Click();
    void BT_Adr10000Click();

    // ---- Register grids -------------------------------------------------------------------------
    void BuildData1Grid();
    void BuildVirtualGrid();
    // Scrolls Data1Grid to the first row at or above the register address.
    void JumpToAddress(uint16_t address);
    // Ends the running edit: shows the typed value and, unless cancelled, writes it. The edit
    // has ended when this returns; the write follows on the link.
    QCoro::Task<> CommitEdit(bool cancel);

    // ---- Handlers: device services --------------------------------------------------------------
    QCoro::Task<> BtSendClick();
    QCoro::Task<> Bt_RemoteSendClick();
    QCoro::Task<> BTSetTimeClick();
    QCoro::Task<> BtUpdateClick();
    void BtDownloadClick();

signals:
    // A tick begins: its first transaction is about to be handed to the link.
    void tickStarted();
    // A tick has run to its end: the gap to the next one begins.
    void tickEnded();
    // The line was opened or is being closed.
    void lineChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TMainForm(std::optional<SettingsPlace> settingsPlace, QWidget* parent);

    // ---- Connection panel ---------------------------------------------------------------
    QFrame* Panel1 = nullptr;
    QComboBox* CbCom1 = nullptr;
    QComboBox* ComboBaud = nullptr;
    QComboBox* ComboParity = nullptr;
    QLineEdit* ED_Addr = nullptr;
    TUpDown* UD_Addr = nullptr;
    QCheckBox* CB_KLP4 = nullptr;
    QLabel* Label2 = nullptr;
    TRadioGroup* RG_Ser_IP = nullptr;
    // Item 2 of RG_Ser_IP ("RTU over TCP"), placed beside ED_IP.
    QRadioButton* RB_RtuOverTcp = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* ED_IP = nullptr;
    QPushButton* BTOpen = nullptr;
    QPushButton* BTClose = nullptr;
    QPushButton* BtDownload = nullptr;
    QPushButton* BtUpdate = nullptr;
    QPushButton* BTClear = nullptr;
    QPushButton* BTSetTime = nullptr;
    QPushButton* BtScan = nullptr;
    // Beside "Only differing rows" under the pages.
    QPushButton* BtDevices = nullptr;

    // ---- Pages ----------------------------------------------------------------------------
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabData1 = nullptr;
    QWidget* TabData2 = nullptr;
    QWidget* TabConsole = nullptr;
    QWidget* TabLog = nullptr;
    QWidget* TabRemote = nullptr;
    QWidget* TabRMXFifo = nullptr;
    QWidget* TabDebug = nullptr;
    QWidget* TabTraffic = nullptr;

    // "Data 1": the address buttons of kJumpButtons above the grid.
    TStringGridView* Data1Grid = nullptr;

    // "Virtual"
    QLabel* Label3 = nullptr;
    QLineEdit* ED_VSel = nullptr;
    TUpDown* UD_VSel = nullptr;
    TStringGridView* Data2Grid = nullptr;

    // "Console"
    QPlainTextEdit* ME_Send = nullptr;
    QPushButton* BtSend = nullptr;
    QPlainTextEdit* ME_Recv = nullptr;
    QCheckBox* CB_Console_RD = nullptr;

    // "Log"
    QPlainTextEdit* ME_Log = nullptr;
    QCheckBox* CB_Log_RD = nullptr;

    // "Remote"
    QComboBox* CB_Cmd = nullptr;
    QLineEdit* ED_Typ = nullptr;
    QLineEdit* Ed_SNR = nullptr;
    QLineEdit* Ed_BytePar = nullptr;
    QLineEdit* Ed_WordPar = nullptr;
    QCheckBox* CB_Broadcast = nullptr;
    QCheckBox* CB_ByteHex = nullptr;
    QCheckBox* CB_WordHex = nullptr;
    QCheckBox* CB_Hexdump = nullptr;
    QCheckBox* CBAutoRecv = nullptr;
    QPushButton* Bt_RemoteSend = nullptr;
    QPlainTextEdit* ME_Remote = nullptr;

    // "RMX Fifo"
    QCheckBox* CB_Fifo_RD = nullptr;
    QPlainTextEdit* ME_Fifo = nullptr;

    // "Debug"
    QPlainTextEdit* ME_Comm = nullptr;
    QPlainTextEdit* ME_Debug = nullptr;
    // "Traffic"
    TrafficPage* trafficPage = nullptr;
    // The Traffic page in a window of its own, while it is open.
    QPointer<TrafficPage> trafficWindow;
    // The register workbench's window, once made.
    QPointer<DevicesWindow> devicesWindow;
    // "Workspace" in the settings file: opened by the Devices window when it is first made.
    QString workspaceFile;

    // ---- Below the pages, shown only while a file goes to the device --------------------------
    QProgressBar* DownloadProgress = nullptr;
    // ---- Components without a place on the screen -----------------------------------------
    QTimer* Timer1 = nullptr;
    // The open-file dialog "OpenDialog1", made on first use: building it takes a good part of
    // the window's start, and most runs of the program never download.
    QFileDialog* openDialog1();
    QFileDialog* OpenDialog1 = nullptr;
    // Sends firmware and profile files over the same link; one for the window's whole life.
    MB_Update* downloadThread = nullptr;
    // A file chosen for the download while a request of the workbench ran with time-outs of
    // its own: the transfer starts once it is over (startPendingDownload).
    QString pendingDownload;
    void startPendingDownload();

    // mainform_layout.cpp
    void createControls();
    void createConnectionPanel();
    void createDataPages();
    void createServicePages();
    void createComponents();
    void connectEvents();
    // mainform_grid.cpp: events of the grids that need more than a click signal.
    void connectGridEvents();
    void connectJumpButtons();
    // The address button of kJumpButtons with this name jumps to its address.
    void jumpButtonClick(const char* objectName);
    void dropEditOf(TStringGridView* grid);
    // The edited row of this grid, noRow for none: a read leaves its cell's typed text.
    int editedRowOf(const GridSide& grid) const;
    // mainform_panels.cpp
    void createPanels(QVBoxLayout* layout);
    // mainform_download.cpp: the download thread, created suspended before anything else.
    void createDownloadThread();
    // Close's last steps: the closed layout of the controls, and the line closed; what is still
    // queued is cancelled.
    void finishClose();
    // A committed change has been written or has failed while Close waits for the last one.
    void closingStep();
    // The buttons that send to the device, enabled as the connection state allows.
    void enableDeviceButtons(bool enabled);
    // The device went away: what needs it stops until the connection is made again.
    void lineLost();
    // mainform_services.cpp: one read of a service channel into its memo; none when cancelled.
    QCoro::Task<std::optional<ChannelOutcome>>
    readChannel(uint16_t file, uint16_t words,
                ChannelOutcome (*outcomeOf)(const FileRecordReply&), QPlainTextEdit* memo);
    // mainform_report.cpp: the parts of a service report only the window knows, as they stand.
    ServiceReport serviceReportFrame() const;
    // "Modbus TCP 127.0.0.1:1502, unit 1" for the open line, or that there is none.
    QString connectionReportText() const;
    // mainform_settings.cpp
    void readSettings();
    void writeSettings();
    // The item whose text an editable combo box shows, -1 when the text is none of them.
    static int itemIndex(const QComboBox* box);

    // ---- Register grids -------------------------------------------------------------------------
    // Data row (from 0) where the next poll block of each grid starts.
    std::size_t data1PollPos = 0;
    std::size_t virtualPollPos = 0;
    // The edit of a value cell, in either grid.
    GridEdit edit;

    // ---- State of the handlers ----------------------------------------------------------------
    // The log-data decoder's state, carried from block to block for the whole run; its device
    // type is taken from logDeviceType for each response.
    LogDecoderState logDecoder;
    // The settings place given at construction instead of the rule's; none: the rule's.
    std::optional<SettingsPlace> settingsPlaceOverride;
    // The folders up to iniPath are made when the settings are written (the user's
    // configuration folder).
    bool makeIniFolder = false;
    bool formClosed = false;
    bool tickRunning = false;
    // A tick fell due while one ran: one more runs as soon as it ends.
    bool tickMissed = false;
    // Items at the top of CbCom1 that refreshPortList put there.
    int listedPorts = 0;
    // Counts Opens and Closes: a handler resumed after either finds its connection gone.
    unsigned connectionCount = 0;
    // Open waits for the TCP connect; work given meanwhile is queued behind it.
    bool connecting = false;
    // Close waits for the committed changes to be sent.
    bool closingLink = false;
    bool pageChangeFromCode = false;

    // ---- Every frame on the link, and the features that are classes of their own ---------
    std::unique_ptr<TrafficLog> trafficLog;
    std::unique_ptr<BlockReader> blockReader;
    SnapshotPanel* snapshotPanel = nullptr;
    LinkStatusPanel* linkStatus = nullptr;
    ScanDialog* scanDialog = nullptr;
    bool scanRunning = false;
    std::unique_ptr<LineListener> listener;
    // Looks after the listener while it listens: a port whose device went away ends it.
    QTimer* listenWatch = nullptr;

    // ---- Session log ---------------------------------------------------------------------------
    // Every debug-log line also goes to a file per day, so that what the memo lost or a crash
    // ended can still be read afterwards.
    std::unique_ptr<SessionLog> sessionLog;
};

} // namespace tarvolin
