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
//   mainform_health.cpp      the status bar, the link's health and the reconnect
//   mainform_snapshot.cpp    Read all, snapshots (save, compare, restore) and the value log
#pragma once

#include "app/window/grid_edit.h"
#include "host/settings_place.h"
#include "monitor/link_health.h"
#include "monitor/reconnect_schedule.h"
#include "regmap/tables.h"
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

class DeviceLink;
class MB_Update;
class TRadioGroup;
class TStringGridView;
class RegisterGridModel;
struct BlockPlan;
struct RestoreWrite;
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
    void setReconnectClock(std::function<int64_t()> nowMs) { reconnectClock = std::move(nowMs); }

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

    // ---- Handlers: read all, snapshots, value log -----------------------------------------------
    // Read all reads every block of the Data 1 map (unit slaveAddress) and, while its tab is
    // shown, of the Virtual map (the selected unit), through the link; ticks wait meanwhile.
    QCoro::Task<> BtReadAllClick();
    void BtSaveValuesClick();
    // Compare and Restore read all first when a connection is open.
    QCoro::Task<> BtCompareClick();
    QCoro::Task<> BtRestoreClick();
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
    // A Read all or a restore runs.
    bool bulkRunning() const;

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

    // ---- Below the pages, shown only while a file goes to the device --------------------------
    QProgressBar* DownloadProgress = nullptr;
    // ---- Below the pages, shown only while Open waits for a TCP connection ----------------------
    QLabel* LinkState = nullptr;
    // ---- Below the pages from the first Open on: the link's health and the traffic counters ----
    QWidget* LinkStatusBar = nullptr;
    QLabel* LinkHealthText = nullptr;
    QLabel* TrafficCounters = nullptr;
    QLabel* TrafficRoundTrip = nullptr;

    // ---- Components without a place on the screen -----------------------------------------
    QTimer* Timer1 = nullptr;
    // The open-file dialog "OpenDialog1", made on first use: building it takes a good part of
    // the window's start, and most runs of the program never download.
    QFileDialog* openDialog1();
    QFileDialog* OpenDialog1 = nullptr;
    // Sends firmware and profile files over the same link; one for the window's whole life.
    MB_Update* downloadThread = nullptr;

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
    QCoro::Task<> pollBlock(TStringGridView* grid, RegisterGridModel* rows, BlockPlan plan,
                            int unit);
    // mainform_snapshot.cpp: the row of snapshot controls under the pages, what every read of
    // a block (poll or Read all) leaves for snapshots and the value log, and their state.
    void createSnapshotBar(QVBoxLayout* layout);
    void noteBlockRead(RegisterGridModel* rows, const BlockPlan& plan, int rc, unsigned generation);
    // Closes the value log; a reason says why it could not go on, and is shown.
    void stopValueLog(const QString& reason);
    QCoro::Task<bool> readAllGrids();
    QCoro::Task<bool> readGridBlocks(TStringGridView* grid, RegisterGridModel* rows, int unit,
                                     unsigned token);
    QCoro::Task<> restoreWrites(QString fileName, std::vector<RestoreWrite> writes,
                                std::size_t skipped, std::size_t unticked);
    struct SnapshotTools;
    std::shared_ptr<SnapshotTools> snapshotTools;
    // mainform_download.cpp: the download thread, created suspended before anything else.
    void createDownloadThread();
    // mainform_connection.cpp: the line under the pages that says what the link is doing;
    // empty hides it.
    void showLinkState(const QString& text);
    // Close's last steps: the closed layout of the controls, and the line closed; what is still
    // queued is cancelled.
    void finishClose();
    // A committed change has been written or has failed while Close waits for the last one.
    void closingStep();
    // The buttons that send to the device, enabled as the connection state allows.
    void enableDeviceButtons(bool enabled);
    // mainform_health.cpp
    void createStatusBar();
    // Open made the connection: counters from zero, health "connected", the status watched.
    void linkOpened();
    void linkClosedByUser();
    // Four times a second while the link is wanted: counters, health, and the reconnect of a
    // lost connection.
    void statusTick();
    int64_t reconnectNowMs() const;
    // Shows the health and the counters; a change of condition goes to the debug log.
    void showHealth();
    QCoro::Task<> reconnectAttempt();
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

    // ---- Health and reconnect ------------------------------------------------------------------
    std::unique_ptr<TrafficLog> trafficLog;
    QTimer* statusTimer = nullptr;
    LinkHealth shownHealth;
    // What Open opened, for opening it again after the device went away.
    struct OpenedLine {
        bool tcp = false;       // a network connection (Modbus TCP, or RTU over TCP)
        bool rtuFrames = false; // over TCP: RTU frames to a serial device server
        std::string address;    // TCP: "a.b.c.d[:port]"; serial: the port's path
        uint32_t baud = 0;
        uint8_t parity = 0;
    } openedLine;
    // When a lost connection is made again (monitor/reconnect_schedule.h).
    ReconnectSchedule reconnect;
    std::function<int64_t()> reconnectClock;
    // Between a successful Open and Close: a lost connection is made again.
    bool linkWanted = false;

    // ---- Session log ---------------------------------------------------------------------------
    // Every debug-log line also goes to a file per day, so that what the memo lost or a crash
    // ended can still be read afterwards.
    std::unique_ptr<SessionLog> sessionLog;
};

} // namespace tarvolin
