// The window's controls, where they sit, their initial states and which handler each event runs.
#include "app/controls/named.h"
#include "app/controls/dialog_filter.h"
#include "app/pages/link_status_panel.h"
#include "app/window/mainform.h"
#include "app/controls/port_combo_box.h"
#include "app/controls/radio_group.h"
#include "app/controls/string_grid_view.h"
#include "app/pages/traffic_page.h"
#include "app/controls/updown.h"
#include "comm/line_settings.h"
#include "regmap/grid_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace tarvolin {

namespace {

// Builds the main window's widgets from top to bottom and wires them to their handlers. Small
// helpers make a named control of one kind with the settings its users share; createControls()
// stacks the connection panel, the tab pages, the progress bar and the link status in one vertical
// layout. The object names matter beyond this code, since the jump buttons are found again by
// name. connectEvents() dereferences the finished controls and so has to run after
// createControls(), while the file dialog is left until it is first asked for.
constexpr int clientWidth = 549;
constexpr int clientHeight = 857;
constexpr int panelHeight = 159;
constexpr int buttonPanelHeight = 50;
constexpr int debugMemoHeight = 230;
constexpr int gridRowHeight = 18;
// gridWithEmptyRows() takes one off for the header, so 30 here gives 29 empty data rows.
constexpr int gridRowsAtStart = 30; // the header row included
constexpr int consoleTextMaxLength = 128;

// The forms library gives font heights as the character cell; these are the matching pixel
// sizes of the glyphs: a 14-pixel cell for the window, a 20-pixel cell for the service memos.
constexpr int windowFontPixels = 12;
constexpr int serviceMemoFontPixels = 16;

// Descriptions and patterns alternate, separated by bars, with semicolons between the patterns of
// one entry. The last entry covers all the types above it and is the one openDialog1() preselects,
// so a new file type goes into its own entry and into the last one, which must stay last.
const char* const openDialogFilter = "Binärdateien|*.bin|RMX Profildateien|*.rpf;*.rpb|"
                                     "RMX Firmwaredateien|*.vuf|Alle Veldmark Updates |"
                                     "*.bin;*.rpf;*.rpb;*.vuf";

// Pass made to use a subclass of QComboBox, as the port box does; without it a plain one is
// created.
QComboBox* editableCombo(const char* name, const QStringList& items, const QString& text,
                         QWidget* parent, QComboBox* made = nullptr) {
    auto* box = named(made ? made : new QComboBox(parent), name);
    box->setEditable(true);
    // Typed text is a value, not a new list entry.
    box->setInsertPolicy(QComboBox::NoInsert);
    // Filling an empty box selects its first item, so the start text is set afterwards.
    // setEditText() changes the text but not the current index: the baud box shows 19200 while its
    // index is still that of 1200. Read such a box by its text.
    box->addItems(items);
    box->setEditText(text);
    // Sized for its longest item in wide characters rather than by measuring every item: the
    // port list has 63 entries, and the window's first layout measured each of them twice. The
    // boxes show no icons, so no room is kept for one.
    qsizetype longest = text.size();
    // The start text counts as well, in case it is longer than every item. For the baud rates the
    // result is 6, from 115200.
    for (const QString& item : items) longest = std::max(longest, item.size());
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(static_cast<int>(longest));
    box->setIconSize(QSize(0, 0));
    return box;
}

QPushButton* button(const char* name, const char* caption, bool enabled, QWidget* parent) {
    auto* b = named(new QPushButton(QString::fromUtf8(caption), parent), name);
    b->setEnabled(enabled);
    // In a dialog an auto-default button is clicked by Enter; here Enter belongs to the field or
    // cell being edited.
    b->setAutoDefault(false);
    return b;
}

QCheckBox* checkBox(const char* name, const char* caption, QWidget* parent) {
    return named(new QCheckBox(QString::fromUtf8(caption), parent), name);
}

QLineEdit* lineEdit(const char* name, const char* text, int maxLength, QWidget* parent) {
    auto* edit = named(new QLineEdit(QString::fromUtf8(text), parent), name);
    // A maxLength of 0 leaves Qt's own limit in place, which is how the address and IP fields are
    // made.
    if (maxLength > 0) edit->setMaxLength(maxLength);
    return edit;
}

QPlainTextEdit* memo(const char* name, bool readOnly, int fontPixels, QWidget* parent) {
    auto* m = named(new QPlainTextEdit(parent), name);
    m->setReadOnly(readOnly);
    // Always shown, so the lines do not wrap anew when the text outgrows the memo.
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With 0 the memo keeps the font it inherits from the window, as the two debug memos do.
    if (fontPixels > 0) {
        QFont f = m->font();
        f.setPixelSize(fontPixels);
        m->setFont(f);
    }
    return m;
}

QFrame* buttonPanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::StyledPanel);
    // The height is fixed, so a taller window gives its extra room to the grid below the buttons.
    panel->setFixedHeight(buttonPanelHeight);
    return panel;
}

// The memo refuses what would take it past maxLength: the characters just typed or pasted
// before the caret are removed again; text set from code is cut at its end.
void limitLength(QPlainTextEdit* edit, int maxLength) {
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, maxLength] {
        const int length = static_cast<int>(edit->toPlainText().size());
        // With a limit of 128, pasting 5 characters into 126 gives 131, an excess of 3. If the
        // caret then stands at 10, positions 7 to 10 are removed and the first 2 pasted characters
        // stay.
        const int excess = length - maxLength;
        if (excess <= 0) return;
        QTextCursor cursor = edit->textCursor();
        int end = cursor.position();
        // Fewer characters before the caret than must go, as after setting the text from code,
        // which leaves the caret at 0. The cut is then made at the end of the text, and the start
        // position can't become negative.
        if (end < excess) end = length;
        cursor.setPosition(end - excess);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        // This emits textChanged again from inside the handler. The nested call finds an excess of
        // 0 and returns, so the recursion ends there.
        cursor.removeSelectedText();
        edit->setTextCursor(cursor);
    });
}

TStringGridView* grid(const char* name, const QList<int>& widths, QWidget* parent) {
    return named(new TStringGridView(widths, gridRowHeight, parent), name);
}

// A grid that can be seen before its rows are built shows empty cells under an empty header.
TStringGridView* gridWithEmptyRows(const char* name, const QList<int>& widths, QWidget* parent) {
    auto* view = grid(name, widths, parent);
    // The view is the model's parent and deletes it in the end, even after another model has taken
    // its place.
    auto* model =
        new QStandardItemModel(gridRowsAtStart - 1, static_cast<int>(widths.size()), view);
    // Without labels of its own the model would show the column numbers 1, 2, 3 in the header.
    model->setHorizontalHeaderLabels(QStringList(widths.size(), QString()));
    view->setModel(model);
    return view;
}

QWidget* tabSheet(const char* name, QTabWidget* pages, const char* caption) {
    auto* sheet = named(new QWidget(pages), name);
    // Tabs appear in the order of these calls, so moving a block in the create functions moves its
    // tab.
    pages->addTab(sheet, QString::fromUtf8(caption));
    return sheet;
}

} // namespace

void TMainForm::createControls() {
    // Setting window flags hides a window that is already shown, so this belongs before the first
    // show.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The window opens at its classic size, which is also the least it takes; enlarged, the
    // pages with their grids, memos and the Traffic table take the room.
    setMinimumSize(clientWidth, clientHeight);
    resize(clientWidth, clientHeight);
    move(760, 70);
    setWindowTitle(QStringLiteral("Tarvolin"));
    QFont f = font();
    // Set before the children are made: memo() copies the font its new control has inherited and
    // changes only the size.
    f.setPixelSize(windowFontPixels);
    setFont(f);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    createConnectionPanel();
    layout->addWidget(Panel1);

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    createDataPages();
    createServicePages();
    PageControl1->setCurrentWidget(TabData1);
    // The only entry added here with a stretch factor, so the pages take the height gained by
    // enlarging the window.
    layout->addWidget(PageControl1, 1);
    createPanels(layout);

    // A firmware file over a serial line takes minutes; the bar shows how far it is and takes
    // its room from the pages only while a file goes.
    DownloadProgress = named(new QProgressBar(this), "DownloadProgress");
    // Shows the value and the maximum. The progress handler sets both, so 120 steps sent of 900
    // read as "120 / 900".
    DownloadProgress->setFormat(QStringLiteral("%v / %m"));
    // Shown by the first progress signal of a transfer and hidden again by transferFinished.
    DownloadProgress->hide();
    layout->addWidget(DownloadProgress);

    createComponents();
    // linkStatus is not made in this function's own lines and must exist by now. createStatusBar()
    // later appends its bar to this same layout, which puts it underneath.
    layout->addWidget(linkStatus);
}

void TMainForm::createConnectionPanel() {
    Panel1 = named(new QFrame(this), "Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setFixedHeight(panelHeight);
    auto* rows = new QVBoxLayout(Panel1);
    rows->setContentsMargins(8, 6, 8, 6);
    rows->setSpacing(6);

    QStringList ports;
    // Gives COM1 to COM63. The box is editable, so a port outside this range can still be typed.
    for (int n = 1; n <= 63; ++n) ports << QStringLiteral("COM%1").arg(n);
    // The ports present are put above COM1 each time the list drops down (refreshPortList).
    CbCom1 = editableCombo("CbCom1", ports, QStringLiteral("COM1"), Panel1,
                           new TPortComboBox(Panel1));
    ComboBaud = editableCombo("ComboBaud",
                              {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"},
                              QStringLiteral("19200"), Panel1);
    QStringList parities;
    // The order of these items carries meaning: listenClick() passes the box's index on as the
    // parity, and useScannedDevice() selects by index.
    for (const char* item : kParityBoxItems) parities << QString::fromLatin1(item);
    ComboParity = editableCombo("ComboParity", parities, QStringLiteral("None"), Panel1);
    ED_Addr = lineEdit("ED_Addr", "1", 0, Panel1);
    ED_Addr->setFixedWidth(44);
    UD_Addr = named(new TUpDown(1, 255, 1, Panel1), "UD_Addr");
    UD_Addr->setAssociate(ED_Addr);
    // The unit address starts at 1 and its controls stay out of sight; useScannedDevice() shows
    // them for a device at another unit.
    ED_Addr->hide();
    UD_Addr->hide();

    auto* row1 = new QHBoxLayout;
    row1->addWidget(CbCom1, 3);
    row1->addWidget(ComboBaud, 2);
    row1->addWidget(ComboParity, 2);
    // A layout of its own without spacing keeps the arrows right beside their field, while the
    // rest of the row keeps its gaps.
    auto* address = new QHBoxLayout;
    address->setSpacing(0);
    address->addWidget(ED_Addr);
    address->addWidget(UD_Addr);
    row1->addLayout(address);
    rows->addLayout(row1);

    // The box has no caption, as the text stands in Label2 beside it. The accessible name gives
    // screen readers something to announce.
    CB_KLP4 = checkBox("CB_KLP4", "", Panel1);
    CB_KLP4->setAccessibleName(QStringLiteral("CB_KLP4"));
    Label2 = named(new QLabel(QStringLiteral("KLP4"), Panel1), "Label2");
    Label2->setBuddy(CB_KLP4);
    RG_Ser_IP = named(new TRadioGroup({QStringLiteral("RTU"), QStringLiteral("TCP/IP")}, 2, Panel1),
                      "RG_Ser_IP");
    // The third transport choice, RTU frames over TCP to a serial device server, sits after the
    // IP box it takes its address from: inside the group's frame it would widen the group and
    // push the IP box aside.
    RB_RtuOverTcp = named(RG_Ser_IP->addItemOutside(QStringLiteral("RTU over TCP"), Panel1),
                          "RB_RtuOverTcp");
    // Starts with RTU, the first item. That is why ED_IP begins disabled below: a serial line
    // needs no IP address.
    RG_Ser_IP->setItemIndex(0);
    Label1 = named(new QLabel(QStringLiteral("IP"), Panel1), "Label1");
    ED_IP = lineEdit("ED_IP", "", 0, Panel1);
    ED_IP->setEnabled(false);
    Label1->setBuddy(ED_IP);

    auto* row2 = new QHBoxLayout;
    auto* klp4 = new QHBoxLayout;
    klp4->setSpacing(2);
    klp4->addWidget(CB_KLP4);
    klp4->addWidget(Label2);
    row2->addLayout(klp4);
    row2->addSpacing(12);
    row2->addWidget(RG_Ser_IP);
    row2->addSpacing(12);
    row2->addWidget(Label1);
    row2->addWidget(ED_IP, 1);
    row2->addWidget(RB_RtuOverTcp);
    rows->addLayout(row2);

    // The start states fit a window without a connection: Open can be clicked, while Close,
    // Download and Update wait for a line.
    BTOpen = button("BTOpen", "Open", true, Panel1);
    BTClose = button("BTClose", "Close", false, Panel1);
    BtDownload = button("BtDownload", "Download", false, Panel1);
    BtUpdate = button("BtUpdate", "Update", false, Panel1);
    BTClear = button("BTClear", "Clear", true, Panel1);
    BTSetTime = button("BTSetTime", "SetTime", true, Panel1);
    BtScan = button("BtScan", "Scan\u2026", true, Panel1);
    auto* row3 = new QHBoxLayout;
    for (QPushButton* b : {BTOpen, BTClose, BtDownload, BtUpdate, BTClear, BTSetTime, BtScan})
        row3->addWidget(b);
    rows->addLayout(row3);
}

void TMainForm::createDataPages() {
    TabData1 = tabSheet("TabData1", PageControl1, "Data 1");
    {
        auto* page = new QVBoxLayout(TabData1);
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(0);
        auto* panel = buttonPanel(TabData1);
        auto* buttons = new QHBoxLayout(panel);
        buttons->setContentsMargins(4, 4, 4, 4);
        buttons->setSpacing(2);
        // The object names come from the same table that jumpButtonClick() searches, and
        // connectJumpButtons() finds the buttons by them. A button added to kJumpButtons needs a
        // handler entry too, or the static_assert on the two tables fails.
        for (const JumpButton& jump : kJumpButtons) {
            QPushButton* b = button(jump.objectName, jump.caption, true, panel);
            // Lets the buttons shrink below the width their captions ask for. At the least window
            // width, 549 less 8 for the margins and 18 for nine gaps leaves 523, or about 52
            // pixels for each of the ten.
            b->setMinimumWidth(0);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            buttons->addWidget(b);
        }
        page->addWidget(panel);
        // Its rows are built before the window is first shown.
        Data1Grid = grid("Data1Grid", {70, 268, 83}, TabData1);
        page->addWidget(Data1Grid, 1);
    }

    TabData2 = tabSheet("TabData2", PageControl1, "Virtual");
    {
        auto* page = new QVBoxLayout(TabData2);
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(0);
        auto* panel = buttonPanel(TabData2);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(8, 4, 8, 4);
        Label3 = named(new QLabel(QStringLiteral("MODBUS-Adresse"), panel), "Label3");
        ED_VSel = lineEdit("ED_VSel", "2", 0, panel);
        ED_VSel->setFixedWidth(44);
        UD_VSel = named(new TUpDown(2, 101, 2, panel), "UD_VSel");
        UD_VSel->setAssociate(ED_VSel);
        Label3->setBuddy(ED_VSel);
        row->addWidget(Label3);
        auto* vsel = new QHBoxLayout;
        vsel->setSpacing(0);
        vsel->addWidget(ED_VSel);
        vsel->addWidget(UD_VSel);
        row->addLayout(vsel);
        row->addStretch(1);
        page->addWidget(panel);
        // This page can be seen before BuildVirtualGrid() has run, so it starts with placeholder
        // rows rather than blank.
        Data2Grid = gridWithEmptyRows("Data2Grid", {64, 268, 78}, TabData2);
        // A wide register's address ("3000-3001") is longer than the column's 64 pixels.
        Data2Grid->fitFirstColumnToText();
        page->addWidget(Data2Grid, 1);
    }
}

void TMainForm::createServicePages() {
    TabConsole = tabSheet("TabConsole", PageControl1, "Console");
    {
        auto* page = new QVBoxLayout(TabConsole);
        ME_Send = memo("ME_Send", false, serviceMemoFontPixels, TabConsole);
        ME_Send->setFixedHeight(90);
        // Text beyond 128 characters is removed as it is entered, so the memo's content never
        // stays longer than that.
        limitLength(ME_Send, consoleTextMaxLength);
        // Disabled at the start, as is the Remote page's Send: without a connection there is
        // nothing to send to.
        BtSend = button("BtSend", "Send", false, TabConsole);
        CB_Console_RD = checkBox("CB_Console_RD", "Activate Read", TabConsole);
        ME_Recv = memo("ME_Recv", true, serviceMemoFontPixels, TabConsole);
        auto* row = new QHBoxLayout;
        row->addWidget(BtSend);
        row->addSpacing(12);
        row->addWidget(CB_Console_RD);
        row->addStretch(1);
        page->addWidget(ME_Send);
        page->addLayout(row);
        page->addWidget(ME_Recv, 1);
    }

    TabLog = tabSheet("TabLog", PageControl1, "Log");
    {
        auto* page = new QVBoxLayout(TabLog);
        ME_Log = memo("ME_Log", true, serviceMemoFontPixels, TabLog);
        CB_Log_RD = checkBox("CB_Log_RD", "Activate Log Read", TabLog);
        page->addWidget(CB_Log_RD);
        page->addWidget(ME_Log, 1);
    }

    TabRemote = tabSheet("TabRemote", PageControl1, "Remote");
    {
        auto* page = new QVBoxLayout(TabRemote);
        auto* fields = new QGridLayout;
        fields->setHorizontalSpacing(10);
        CB_Cmd = named(new QComboBox(TabRemote), "CB_Cmd");
        CB_Cmd->addItems(
            {"INF", "NVR", "NVW", "DBR", "AUT", "VER", "OPR", "DATA", "FUREM", "AUX1", "AUX2"});
        // Adding the items has selected the first one. With -1 the box is empty, so a command has
        // to be chosen on purpose.
        CB_Cmd->setCurrentIndex(-1);
        // One character at most for this part; the serial number's second field beside it takes up
        // to ten.
        ED_Typ = lineEdit("ED_Typ", "5", 1, TabRemote);
        ED_Typ->setFixedWidth(24);
        Ed_SNR = lineEdit("Ed_SNR", "0", 10, TabRemote);
        Ed_BytePar = lineEdit("Ed_BytePar", "0", 6, TabRemote);
        Ed_WordPar = lineEdit("Ed_WordPar", "0", 6, TabRemote);
        CB_Broadcast = checkBox("CB_Broadcast", "Broadcast", TabRemote);
        CB_ByteHex = checkBox("CB_ByteHex", "Hex", TabRemote);
        CB_WordHex = checkBox("CB_WordHex", "Hex", TabRemote);
        CB_Hexdump = checkBox("CB_Hexdump", "Hexdump", TabRemote);
        CBAutoRecv = checkBox("CBAutoRecv", "AutoRecv", TabRemote);
        Bt_RemoteSend = button("Bt_RemoteSend", "Send", false, TabRemote);

        auto* labelCommand =
            named(new QLabel(QStringLiteral("Command"), TabRemote), "LabelCommand");
        labelCommand->setBuddy(CB_Cmd);
        auto* labelSerial =
            named(new QLabel(QStringLiteral("Serial Number"), TabRemote), "LabelSerialNumber");
        // One label stands over two fields, and a label can have only one buddy, so it gets the
        // first of them.
        labelSerial->setBuddy(ED_Typ);
        auto* labelByte = named(new QLabel(QStringLiteral("BytePar"), TabRemote), "LabelBytePar");
        labelByte->setBuddy(Ed_BytePar);
        auto* labelWord = named(new QLabel(QStringLiteral("WordPar"), TabRemote), "LabelWordPar");
        labelWord->setBuddy(Ed_WordPar);

        // Puts the label at the left and its Hex box at the right edge of one cell. The returned
        // layout has no parent until addLayout() takes it over, so each result must be added.
        const auto withHex = [](QLabel* label, QCheckBox* hex) {
            auto* cell = new QHBoxLayout;
            cell->addWidget(label);
            cell->addStretch(1);
            cell->addWidget(hex);
            return cell;
        };
        // Row 0 holds the labels, row 1 the fields under them, and row 2 the options and the Send
        // button.
        fields->addWidget(labelCommand, 0, 0);
        fields->addWidget(labelSerial, 0, 1);
        fields->addLayout(withHex(labelByte, CB_ByteHex), 0, 2);
        fields->addLayout(withHex(labelWord, CB_WordHex), 0, 3);
        fields->addWidget(CB_Cmd, 1, 0);
        auto* serial = new QHBoxLayout;
        serial->setSpacing(2);
        serial->addWidget(ED_Typ);
        serial->addWidget(Ed_SNR, 1);
        fields->addLayout(serial, 1, 1);
        fields->addWidget(Ed_BytePar, 1, 2);
        fields->addWidget(Ed_WordPar, 1, 3);
        fields->addWidget(CB_Broadcast, 2, 0);
        fields->addWidget(CB_Hexdump, 2, 1);
        fields->addWidget(CBAutoRecv, 2, 2);
        fields->addWidget(Bt_RemoteSend, 2, 3);
        // Out of 13 parts the serial number gets 4, because its column holds two fields; the
        // others get 3 each.
        fields->setColumnStretch(0, 3);
        fields->setColumnStretch(1, 4);
        fields->setColumnStretch(2, 3);
        fields->setColumnStretch(3, 3);
        page->addLayout(fields);

        ME_Remote = memo("ME_Remote", true, serviceMemoFontPixels, TabRemote);
        page->addWidget(ME_Remote, 1);
    }

    TabRMXFifo = tabSheet("TabRMXFifo", PageControl1, "RMX Fifo");
    {
        auto* page = new QVBoxLayout(TabRMXFifo);
        CB_Fifo_RD = checkBox("CB_Fifo_RD", "Activate Fifo Read", TabRMXFifo);
        ME_Fifo = memo("ME_Fifo", true, serviceMemoFontPixels, TabRMXFifo);
        page->addWidget(CB_Fifo_RD);
        page->addWidget(ME_Fifo, 1);
    }

    TabDebug = tabSheet("TabDebug", PageControl1, "Debug");
    {
        auto* page = new QVBoxLayout(TabDebug);
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(0);
        // Unlike the other receiving memos these two are not read-only, so text in them can be
        // edited or deleted by hand.
        ME_Comm = memo("ME_Comm", false, 0, TabDebug);
        ME_Debug = memo("ME_Debug", false, 0, TabDebug);
        ME_Debug->setFixedHeight(debugMemoHeight);
        page->addWidget(ME_Comm, 1);
        page->addWidget(ME_Debug);
    }

    // Every frame on the link; its controls are made when the tab is first shown.
    trafficPage = new TrafficPage(*trafficLog, PageControl1);
    trafficPage->setObjectName(QStringLiteral("TabTraffic"));
    PageControl1->addTab(trafficPage, QStringLiteral("Traffic"));
    TabTraffic = trafficPage;
    connect(trafficPage, &TrafficPage::listenClicked, this, &TMainForm::listenClick);
    connect(trafficPage, &TrafficPage::openInWindow, this, [this] {
        // The separate window is made on the first request and then kept. It is given the same log
        // as the tab, so both have one source.
        if (!trafficWindow) {
            trafficWindow = new TrafficPage(*trafficLog, this, true);
            trafficWindow->setObjectName(QStringLiteral("TrafficWindow"));
        }
        // All three calls are needed: show() alone does not bring an already open window in front
        // of the others.
        trafficWindow->show();
        trafficWindow->raise();
        trafficWindow->activateWindow();
    });
}

void TMainForm::createComponents() {
    Timer1 = named(new QTimer(this), "Timer1");
    // Ticks every 100 ms once started; it is not started here, so no tick arrives while the window
    // is still being built.
    Timer1->setInterval(100);
}

QFileDialog* TMainForm::openDialog1() {
    // Created on the first call and kept, so later downloads get the same dialog object, which the
    // window owns.
    if (OpenDialog1) return OpenDialog1;
    OpenDialog1 = named(new QFileDialog(this), "OpenDialog1");
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setDefaultSuffix(QStringLiteral("bin"));
    const QStringList filters = nameFiltersFromBarList(QString::fromUtf8(openDialogFilter));
    OpenDialog1->setNameFilters(filters);
    // The dialog keeps its filters with white space simplified, and selects only by the text it
    // keeps; the last description ends in a space.
    OpenDialog1->selectNameFilter(OpenDialog1->nameFilters().last());
    return OpenDialog1;
}

// Runs once, after the controls and the grids' models exist. A second run would connect every
// handler twice, and each click would then act twice.
void TMainForm::connectEvents() {
    connect(BTOpen, &QPushButton::clicked, this, &TMainForm::BTOpenClick);
    connect(BtScan, &QPushButton::clicked, this, &TMainForm::BtScanClick);
    connect(BTClose, &QPushButton::clicked, this, &TMainForm::BTCloseClick);
    connect(BtDownload, &QPushButton::clicked, this, &TMainForm::BtDownloadClick);
    connect(BtUpdate, &QPushButton::clicked, this, &TMainForm::BtUpdateClick);
    connect(BTClear, &QPushButton::clicked, this, &TMainForm::BTClearClick);
    connect(BTSetTime, &QPushButton::clicked, this, &TMainForm::BTSetTimeClick);
    connect(RG_Ser_IP, &TRadioGroup::clicked, this, &TMainForm::RG_Ser_IPClick);
    // The cast holds only because createConnectionPanel() passes a TPortComboBox for CbCom1; a
    // plain combo box there would make it invalid.
    connect(static_cast<TPortComboBox*>(CbCom1), &TPortComboBox::aboutToShowPopup, this,
            &TMainForm::refreshPortList);
    // A change of state from code runs the handler too, as a click does.
    connect(CB_KLP4, &QCheckBox::toggled, this, &TMainForm::CB_KLP4Click);
    connect(UD_Addr, &TUpDown::clicked, this, &TMainForm::UD_AddrClick);
    // The signal hands out a pointer so that the handler can answer; the lambda turns it into the
    // reference the handler takes.
    connect(UD_VSel, &TUpDown::changing, this, [this](bool* allow) { UD_VSelChanging(*allow); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        // PageControl1Change() discards a running edit. Code that changes the page sets
        // pageChangeFromCode to keep that from happening.
        if (!pageChangeFromCode) PageControl1Change();
    });

    connectJumpButtons();
    connect(BtSend, &QPushButton::clicked, this, &TMainForm::BtSendClick);
    connect(Bt_RemoteSend, &QPushButton::clicked, this, &TMainForm::Bt_RemoteSendClick);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);

    connectGridEvents();
}

} // namespace tarvolin
