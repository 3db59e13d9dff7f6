/*
 * Shows a traffic log in a filterable table, as a tab or as a window of its own, and saves the log
 * to a file. The controls are built when the page is first shown; from then on a timer refreshes
 * the table while the page is visible. Filter changes go to the page's own model, whereas Pause
 * and Clear act on the log itself and so on every page that shows it.
 */
#include "app/pages/traffic_page.h"

#include "app/controls/named.h"
#include "host/atomic_file.h"
#include "app/controls/file_choice.h"
#include "app/controls/message_box.h"
#include "app/pages/traffic_model.h"
#include "monitor/capture_files.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

namespace tarvolin {

namespace {

constexpr int refreshIntervalMs = 250;

// The functions the filter offers: those the program sends, then those a scan sends and a line
// listened to may carry.
constexpr uint8_t filterFunctions[] = {4, 16, 20, 21, 43, 17, 3, 1, 2, 5, 6, 15, 23};

} // namespace

// The ending of the path alone picks the format: .pcap and .pcapng, in any case, get the same
// packet contents, anything else gets CSV. The whole log is written, whatever filter a page has
// set. The contents are put together in memory first, so a refused capture leaves the file
// untouched; error is set only when the result is false.
bool saveCapture(const TrafficLog& log, const QString& path, QString& error) {
    std::string contents;
    if (path.endsWith(QStringLiteral(".pcap"), Qt::CaseInsensitive) ||
        path.endsWith(QStringLiteral(".pcapng"), Qt::CaseInsensitive)) {
        const std::vector<uint8_t> header = pcapFileHeader();
        contents.assign(header.begin(), header.end());
        std::vector<uint8_t> packet;
        // One stream serves all the packets, as appendPcapPacket is handed it again for each
        // record.
        PcapStream stream;
        size_t packets = 0;
        log.forEach(log.firstSeq(), log.endSeq(), [&](const TrafficRecord& r) {
            // Emptied for each record, so that contents takes on that record's bytes only.
            packet.clear();
            if (appendPcapPacket(packet, r, stream)) {
                contents.append(packet.begin(), packet.end());
                ++packets;
            }
        });
        // Records were there but none could become a packet, so a file with nothing but a header
        // is refused. An empty log does save as just the header.
        if (packets == 0 && log.size() > 0) {
            error = QStringLiteral("The capture holds no frame that came or went whole; save it "
                                   "as CSV.");
            return false;
        }
    } else {
        contents = captureCsvHeader();
        const uint64_t origin = log.originUs();
        log.forEach(log.firstSeq(), log.endSeq(),
                    [&](const TrafficRecord& r) { contents += captureCsvLine(r, origin); });
    }
    if (!replaceFileAtomically(path.toStdString(), contents)) {
        error = QStringLiteral("Can't write ") + path;
        return false;
    }
    return true;
}

// Only the page with a window of its own deletes itself when closed, so it must be created with
// new and its pointer not used after that. The controls are not made here but in ensureBuilt().
TrafficPage::TrafficPage(TrafficLog& log, QWidget* parent, bool ownWindow)
    : QWidget(parent), log_(log), ownWindow_(ownWindow) {
    if (!ownWindow) return;
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Traffic \u2014 Tarvolin"));
    // Wide enough for every column at its width, the frame's bytes with room to spare.
    resize(900, 560);
}

// The timer passes over a hidden page, so the table catches up here before it is seen. Building
// has to come first, since refresh() does nothing without a model.
void TrafficPage::showEvent(QShowEvent* event) {
    ensureBuilt();
    refresh();
    QWidget::showEvent(event);
}

// The model doubles as the mark that the page is built, so later calls return at once. Signals of
// the filter and Pause are connected only after their starting values are set, so setting those
// neither runs the filter nor writes back to the log.
void TrafficPage::ensureBuilt() {
    if (model_) return;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    page->addLayout(bar);

    bar->addWidget(new QLabel(QStringLiteral("Unit"), this));
    unit_ = named(new QLineEdit(this), "TrafficUnit");
    unit_->setPlaceholderText(QStringLiteral("all"));
    unit_->setMaximumWidth(36);
    bar->addWidget(unit_);
    bar->addWidget(new QLabel(QStringLiteral("Function"), this));
    function_ = named(new QComboBox(this), "TrafficFunction");
    // Function codes are never negative, so -1 can stand for no filter; applyFilter() tests for
    // it.
    function_->addItem(QStringLiteral("all"), -1);
    for (uint8_t f : filterFunctions)
        function_->addItem(QString::fromStdString(functionName(f)), int(f));
    // The window is narrow: the box shows the start of a name and drops down the whole ones.
    function_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    function_->setMinimumContentsLength(6);
    bar->addWidget(function_);
    errorsOnly_ = named(new QCheckBox(QStringLiteral("Errors only"), this), "TrafficErrorsOnly");
    // At the window's least width the function list gives way, not this caption.
    errorsOnly_->setMinimumWidth(errorsOnly_->sizeHint().width());
    bar->addWidget(errorsOnly_);
    bar->addStretch(1);
    pause_ = named(new QPushButton(QStringLiteral("Pause"), this), "TrafficPause");
    pause_->setCheckable(true);
    // Another page on the same log may have paused it already.
    pause_->setChecked(log_.paused());
    auto* clear = named(new QPushButton(QStringLiteral("Clear"), this), "TrafficClear");
    auto* save = named(new QPushButton(QStringLiteral("Save\u2026"), this), "TrafficSave");
    for (QPushButton* button : {pause_, clear, save}) {
        button->setMaximumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
        bar->addWidget(button);
    }
    if (!ownWindow_) {
        // A small button: at the window's least width the filter takes the room.
        auto* window = named(new QToolButton(this), "TrafficOwnWindow");
        window->setIcon(style()->standardIcon(QStyle::SP_TitleBarNormalButton));
        window->setToolTip(QStringLiteral("The traffic in a window of its own"));
        window->setAccessibleName(QStringLiteral("Window"));
        bar->addWidget(window);
        connect(window, &QToolButton::clicked, this, &TrafficPage::openInWindow);
    }

    // Only the tab gets these controls; code that reads them must allow for a page without them,
    // as listenToleranceMs() does.
    if (!ownWindow_) {
        // Listening to a line another master drives: the frames come to this page.
        auto* listenBar = new QHBoxLayout;
        page->addLayout(listenBar);
        listen_ = named(new QPushButton(QStringLiteral("Listen"), this), "BtListen");
        listen_->setCheckable(true);
        listen_->setToolTip(QStringLiteral(
            "Listen to the serial line of the port box at its rate and parity, without ever "
            "sending: another master's requests and the answers, paired"));
        listenBar->addWidget(listen_);
        listenBar->addWidget(new QLabel(QStringLiteral("Gap tolerance"), this));
        tolerance_ = named(new QSpinBox(this), "SE_ListenTolerance");
        tolerance_->setRange(0, 500);
        tolerance_->setValue(20);
        tolerance_->setSuffix(QStringLiteral(" ms"));
        tolerance_->setToolTip(QStringLiteral(
            "Added to 3.5 characters of silence before a gap ends a frame whose length the "
            "bytes do not tell: a USB adapter holds bytes back up to 16 ms"));
        listenBar->addWidget(tolerance_);
        listenBar->addStretch(1);
        connect(listen_, &QPushButton::clicked, this, &TrafficPage::listenClicked);
    }

    // Starts without rows; the refresh in showEvent() fills it.
    model_ = new TrafficModel(log_, this);
    view_ = named(new QTableView(this), "TrafficView");
    view_->setModel(model_);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // For the first eight columns in the model's order; the ninth, the frame's bytes, stretches
    // over the rest. The widths add up to 540, which leaves some 350 pixels for it in a window 900
    // wide.
    const int widths[] = {62, 78, 34, 150, 48, 48, 46, 74};
    for (int c = 0; c < int(std::size(widths)); ++c) view_->setColumnWidth(c, widths[c]);
    page->addWidget(view_, 1);

    connect(unit_, &QLineEdit::textChanged, this, &TrafficPage::applyFilter);
    connect(function_, &QComboBox::currentIndexChanged, this, &TrafficPage::applyFilter);
    connect(errorsOnly_, &QCheckBox::toggled, this, &TrafficPage::applyFilter);
    connect(pause_, &QPushButton::toggled, this, [this](bool on) { log_.setPaused(on); });
    // Empties the log for every page that shares it; this page refreshes at once instead of
    // waiting for the timer.
    connect(clear, &QPushButton::clicked, this, [this] {
        log_.clear();
        refresh();
    });
    connect(save, &QPushButton::clicked, this, &TrafficPage::saveClick);

    timer_ = new QTimer(this);
    timer_->setInterval(refreshIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // A hidden page skips the work but its timer keeps running.
        if (isVisible()) refresh();
    });
    timer_->start();
}

// Builds the whole filter anew from the controls at each change, every keystroke in the unit box
// included. The model then starts over from the oldest frame kept.
void TrafficPage::applyFilter() {
    TrafficFilter filter;
    bool ok = false;
    const uint unit = unit_->text().trimmed().toUInt(&ok);
    // Text that is no number from 0 to 255 sets no unit filter: 17 shows unit 17, while an empty
    // box, abc or 300 show all units.
    if (ok && unit <= 255) filter.unit = static_cast<uint8_t>(unit);
    const int function = function_->currentData().toInt();
    if (function >= 0) filter.function = static_cast<uint8_t>(function);
    filter.errorsOnly = errorsOnly_->isChecked();
    model_->setFilter(filter);
}

// The fallback equals the spin box's starting value, so the answer is the same before the page is
// built as after, until the user changes it.
uint32_t TrafficPage::listenToleranceMs() const {
    return tolerance_ ? static_cast<uint32_t>(tolerance_->value()) : 20;
}

void TrafficPage::refresh() {
    if (!model_) return;
    // The tab and a window of its own share the monitor: Pause pressed in one shows in both.
    if (pause_->isChecked() != log_.paused()) {
        // Without this, setChecked would emit toggled, and its handler would write the state just
        // read back to the log.
        const QSignalBlocker quiet(pause_);
        pause_->setChecked(log_.paused());
    }
    QScrollBar* bar = view_->verticalScrollBar();
    // Must be taken before the model refreshes, because new rows raise the maximum: a bar at 40 of
    // 40 would then stand at 40 of 43 and look scrolled up. A table too short to scroll counts as
    // at the bottom.
    const bool atBottom = bar->value() >= bar->maximum();
    model_->refresh();
    // The newest frames stay in sight unless the user has scrolled up to look at older ones.
    if (atBottom) view_->scrollToBottom();
}

void TrafficPage::saveClick() {
    QFileDialog dialog(this, QStringLiteral("Save traffic"));
    dialog.setObjectName(QStringLiteral("TrafficSaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("CSV (*.csv)"),
                           QStringLiteral("pcapng for Wireshark, Modbus TCP and RTU "
                                          "(*.pcapng *.pcap)")});
    // A name typed without an ending becomes a .csv one, and the ending is what saveCapture() goes
    // by.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    const QString path = chooseFile(&dialog);
    // No file was chosen, so nothing is saved and no message appears.
    if (path.isEmpty()) return;
    QString error;
    if (!saveCapture(log_, path, error))
        showOkCancelMessage(this, error, QStringLiteral("Tarvolin"));
}

} // namespace tarvolin
