/*
 * Lets the user set up a scan for devices on a serial line or over TCP, runs it on the link's
 * thread and lists what answers. Start turns the fields into a request and queues a job; the job's
 * callbacks leave progress and devices in a shared block, and a timer in the dialog moves them
 * into the table. When the job ends, the waiting coroutine collects the rest, shows the outcome
 * and releases the block. While shared_ is set a scan is running, and a second start does nothing.
 * The results stay for export or for use by the window until the next accepted start.
 */
#include "app/pages/scan_dialog.h"

#include "app/controls/file_choice.h"
#include "app/controls/message_box.h"
#include "app/controls/named.h"
#include "app/window/device_link.h"
#include "comm/line_settings.h"
#include "comm/serial_port.h"
#include "host/atomic_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

namespace tarvolin {

// What the scan on the link's thread and the dialog share. The scan writes under the lock; the
// dialog takes the news with its timer, so nothing of the dialog is touched from the link's
// thread, and a dialog closed during a scan leaves this to the scan until it ends.
struct ScanDialog::Shared {
    // Used without the mutex: run() calls back into code that locks it, so holding it around run()
    // would deadlock.
    Scanner scanner;
    std::mutex mutex;
    // Only the newest state; each report overwrites the one before.
    ScanProgress progress;
    std::vector<FoundDevice> found; // not yet shown
    ScanOutcome outcome;
    // Set together with the outcome, under one lock. If it is still false after the wait, the job
    // left no outcome, and startClick() reports the scan as cancelled.
    bool finished = false;
};

namespace {

// Columns of the results table; the last holds the "Use" button.
const char* const kColumns[] = {"Line", "Unit", "Answer", "Serial number", "Firmware",
                                "Hardware", "Start date", "Vendor", "Product", "Revision",
                                "Server id", ""};
// Index of the last of the twelve columns. addRow() fills columns 0 to 10 with text and puts the
// button here, so a new column means changing kColumns, this number and the cells in addRow()
// together.
constexpr int kUseColumn = 11;
constexpr int kNewsIntervalMs = 100;

QString lineText(const FoundDevice& d) {
    // Only a serial device carries a line setting worth showing; for the others the transport's
    // name goes before the address.
    if (d.transport == ScanTransport::serial)
        return QString::fromStdString(d.address + " " + settingText(d.setting));
    return QString::fromStdString(std::string(transportName(d.transport)) + " " + d.address);
}

QString answerText(const FoundDevice& d) {
    // An exception reply still proves that a device is there, so it is listed with its code.
    if (d.verdict == ProbeVerdict::deviceException)
        return QStringLiteral("exception %1").arg(d.exceptionCode);
    return d.stationIdentity ? QStringLiteral("station") : QStringLiteral("answer");
}

// Rounds up at both steps, so time left is not shown as zero: 1 ms gives "1 s left". 119001 ms
// becomes 120 s, which is no longer below 120, and (120 + 59) / 60 gives "2 min left".
QString leftText(uint64_t ms) {
    const uint64_t s = (ms + 999) / 1000;
    if (s < 120) return QStringLiteral("%1 s left").arg(s);
    return QStringLiteral("%1 min left").arg((s + 59) / 60);
}

} // namespace

ScanDialog::ScanDialog(Window window, DeviceLink& link, QWidget* parent)
    : QDialog(parent), window_(std::move(window)), link_(link) {
    setObjectName(QStringLiteral("ScanDialog"));
    setWindowTitle(QStringLiteral("Scan"));
    build();
}

ScanDialog::~ScanDialog() {
    // Asks the scan to stop but does not wait for it. The job holds its own reference to the
    // shared block, and startClick() finds its guarded pointer null when it resumes.
    cancelScan();
}

// Creates the controls first and applies the window's choices last, because transportChanged() and
// setRunning() use controls from all over the dialog.
void ScanDialog::build() {
    auto* layout = new QVBoxLayout(this);

    auto* lineBox = new QGroupBox(QStringLiteral("Line"), this);
    auto* lineLayout = new QFormLayout(lineBox);
    auto* transports = new QHBoxLayout;
    serial_ = named(new QRadioButton(QStringLiteral("Serial line"), lineBox), "RB_ScanSerial");
    tcp_ = named(new QRadioButton(QStringLiteral("Modbus TCP"), lineBox), "RB_ScanTcp");
    rtuOverTcp_ =
        named(new QRadioButton(QStringLiteral("RTU over TCP"), lineBox), "RB_ScanRtuOverTcp");
    for (QRadioButton* b : {serial_, tcp_, rtuOverTcp_}) {
        transports->addWidget(b);
        // Connected before the port, rate and address fields exist. None of these three buttons
        // may be checked until those are made, since transportChanged() uses them all; the choice
        // is therefore made at the end of build().
        connect(b, &QRadioButton::toggled, this, &ScanDialog::transportChanged);
    }
    lineLayout->addRow(transports);

    port_ = named(new QComboBox(lineBox), "CB_ScanPort");
    port_->setEditable(true);
    // The user may type a port name; it is used as typed but not added to the list.
    port_->setInsertPolicy(QComboBox::NoInsert);
    lineLayout->addRow(QStringLiteral("Port"), port_);

    auto* rates = new QHBoxLayout;
    for (const uint32_t rate : kScanRates) {
        auto* box = named(new QCheckBox(QString::number(rate), lineBox),
                          QStringLiteral("CB_Rate%1").arg(rate).toLatin1().constData());
        box->setChecked(true);
        // rates_[i] stands for kScanRates[i]; makeRequest() relies on the two having the same
        // order.
        rates_.push_back(box);
        rates->addWidget(box);
    }
    lineLayout->addRow(QStringLiteral("Baud rates"), rates);
    otherRates_ = named(new QLineEdit(lineBox), "ED_ScanOtherRates");
    otherRates_->setPlaceholderText(QStringLiteral("e.g. 14400, 250000"));
    lineLayout->addRow(QStringLiteral("Other rates"), otherRates_);
    auto* parities = new QHBoxLayout;
    // In the order of the window's parity box.
    for (uint8_t i = 0; i < kParityBoxSize; ++i) {
        const char* const item = kParityBoxItems[i];
        auto* box = named(new QCheckBox(QString::fromLatin1(item), lineBox),
                          QStringLiteral("CB_Parity%1").arg(item).toLatin1().constData());
        // The box's index is itself the parity value that makeRequest() passes on, so the boxes
        // must keep this order. The first three start ticked.
        box->setChecked(i < 3);
        parities_.push_back(box);
        parities->addWidget(box);
    }
    lineLayout->addRow(QStringLiteral("Parities"), parities);

    address_ = named(new QLineEdit(lineBox), "ED_ScanAddress");
    address_->setPlaceholderText(QStringLiteral("192.168.0.10 or 192.168.0.10-40[:502]"));
    lineLayout->addRow(QStringLiteral("Address or range"), address_);
    parallel_ = named(new QSpinBox(lineBox), "SE_ScanParallel");
    parallel_->setRange(1, 64);
    parallel_->setValue(8);
    lineLayout->addRow(QStringLiteral("Connects at a time"), parallel_);
    layout->addWidget(lineBox);

    auto* probeBox = new QGroupBox(QStringLiteral("Probe"), this);
    auto* probeLayout = new QFormLayout(probeBox);
    units_ = named(new QLineEdit(QStringLiteral("1-247"), probeBox), "ED_ScanUnits");
    probeLayout->addRow(QStringLiteral("Unit ids"), units_);
    auto* modes = new QHBoxLayout;
    // These two have another parent than the transport buttons, so Qt treats them as a separate
    // exclusive group.
    findStation_ = named(new QRadioButton(QStringLiteral("Find my station"), probeBox),
                         "RB_FindStation");
    fullSweep_ = named(new QRadioButton(QStringLiteral("Full sweep"), probeBox), "RB_FullSweep");
    findStation_->setChecked(true);
    modes->addWidget(findStation_);
    modes->addWidget(fullSweep_);
    probeLayout->addRow(QStringLiteral("Mode"), modes);
    latency_ = named(new QSpinBox(probeBox), "SE_ScanLatency");
    latency_->setRange(1, 5000);
    latency_->setValue(static_cast<int>(kDefaultDeviceLatencyMs));
    latency_->setSuffix(QStringLiteral(" ms"));
    latency_->setToolTip(QStringLiteral(
        "How long a device may take to start its answer. Each probe waits the answer's time on "
        "the wire at the setting tried, plus this."));
    probeLayout->addRow(QStringLiteral("Device latency"), latency_);
    layout->addWidget(probeBox);

    auto* buttons = new QHBoxLayout;
    start_ = named(new QPushButton(QStringLiteral("Start"), this), "BtScanStart");
    cancel_ = named(new QPushButton(QStringLiteral("Cancel"), this), "BtScanCancel");
    exportCsv_ = named(new QPushButton(QStringLiteral("Export CSV\u2026"), this), "BtScanCsv");
    exportJson_ = named(new QPushButton(QStringLiteral("Export JSON\u2026"), this), "BtScanJson");
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton* b : {start_, cancel_, exportCsv_, exportJson_, close}) {
        // In a dialog, push buttons are auto-default: without this, Enter in one of the text
        // fields would press a button, such as Start.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, &ScanDialog::startClick);
    connect(cancel_, &QPushButton::clicked, this, &ScanDialog::cancelClick);
    connect(exportCsv_, &QPushButton::clicked, this, [this] { exportClick(false); });
    connect(exportJson_, &QPushButton::clicked, this, [this] { exportClick(true); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    progress_ = named(new QProgressBar(this), "ScanProgress");
    layout->addWidget(progress_);
    status_ = named(new QLabel(this), "ScanStatus");
    layout->addWidget(status_);
    badFrames_ = named(new QLabel(this), "ScanBadFrames");
    badFrames_->setWordWrap(true);
    layout->addWidget(badFrames_);

    table_ = named(new QTableWidget(0, static_cast<int>(std::size(kColumns)), this), "ScanResults");
    QStringList headers;
    for (const char* c : kColumns) headers << QString::fromUtf8(c);
    table_->setHorizontalHeaderLabels(headers);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->verticalHeader()->hide();
    layout->addWidget(table_, 1);

    poll_ = new QTimer(this);
    poll_->setInterval(kNewsIntervalMs);
    connect(poll_, &QTimer::timeout, this, &ScanDialog::takeNews);

    // The window's choices to begin with.
    const int transport = window_.transport ? window_.transport() : 0;
    (transport == 1 ? tcp_ : transport == 2 ? rtuOverTcp_ : serial_)->setChecked(true);
    // The window's functions are optional, so each is tested before it is called; without one the
    // field keeps its initial state.
    if (window_.portName) port_->setEditText(window_.portName());
    if (window_.ipAddress) address_->setText(window_.ipAddress());
    setRunning(false);
    transportChanged();
    resize(900, 640);
}

// Disabled fields keep their contents, so switching the transport back and forth loses nothing.
// makeRequest() reads just the fields of the chosen kind; unit ids, mode and latency apply to
// both.
void ScanDialog::transportChanged() {
    const bool serial = serial_->isChecked();
    port_->setEnabled(serial);
    otherRates_->setEnabled(serial);
    for (QCheckBox* b : rates_) b->setEnabled(serial);
    for (QCheckBox* b : parities_) b->setEnabled(serial);
    address_->setEnabled(!serial);
    parallel_->setEnabled(!serial);
}

// Reads devices_ and settings_ for the export buttons, so those have to be up to date before the
// call.
void ScanDialog::setRunning(bool running) {
    start_->setEnabled(!running);
    cancel_->setEnabled(running);
    exportCsv_->setEnabled(!running && !devices_.empty());
    // The JSON export also holds the reports per line setting, so it is worth having when no
    // device answered; the CSV export holds devices only.
    exportJson_->setEnabled(!running && (!devices_.empty() || !settings_.empty()));
}

// Returns false at the first bad field, with the reason in the status line. The request may then
// be half filled and must not be used.
bool ScanDialog::makeRequest(ScanRequest& request) {
    const auto refuse = [this](const QString& text) {
        status_->setText(text);
        return false;
    };
    size_t errorAt = 0;
    if (!parseUnitIds(units_->text().toStdString(), request.units, errorAt))
        return refuse(QStringLiteral("Unit ids: \"%1\" is not a list of ids from 1 to 247 "
                                     "(such as 1-247 or 1,5,7-9); see character %2")
                          .arg(units_->text())
                          .arg(errorAt));
    request.mode = findStation_->isChecked() ? ScanMode::findStation : ScanMode::fullSweep;
    request.latencyMs = static_cast<uint32_t>(latency_->value());
    if (serial_->isChecked()) {
        request.transport = ScanTransport::serial;
        // Kept as the user sees it, apart from the request's port path, because the "Use" buttons
        // hand this name to the window after the scan.
        scannedPortName_ = port_->currentText().trimmed();
        if (scannedPortName_.isEmpty()) return refuse(QStringLiteral("Choose a port to scan."));
        request.port = portPathFromName(scannedPortName_.toStdString());
        std::vector<uint32_t> rates;
        for (size_t i = 0; i < rates_.size(); ++i)
            if (rates_[i]->isChecked()) rates.push_back(kScanRates[i]);
        // Drops empty pieces, so "14400,,250000," gives two rates. A piece of blanks is not empty
        // and is refused below.
        const QStringList others =
            otherRates_->text().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& other : others) {
            bool ok = false;
            const uint32_t rate = other.trimmed().toUInt(&ok);
            // 50 and 4000000 themselves are accepted. A sign, a fraction or a number too large for
            // 32 bits makes toUInt() fail.
            if (!ok || rate < 50 || rate > 4000000)
                return refuse(QStringLiteral("Other rates: \"%1\" is no baud rate.")
                                  .arg(other.trimmed()));
            rates.push_back(rate);
        }
        std::vector<uint8_t> parities;
        for (size_t i = 0; i < parities_.size(); ++i)
            if (parities_[i]->isChecked()) parities.push_back(static_cast<uint8_t>(i));
        // Rates come in box order followed by the typed ones; settingsOrder() makes from them and
        // the parities the list of settings to try.
        request.settings = settingsOrder(rates, parities);
        if (request.settings.empty())
            return refuse(QStringLiteral("Choose at least one baud rate and one parity."));
        return true;
    }
    // The transport buttons exclude each other, so neither serial nor Modbus TCP leaves RTU over
    // TCP.
    request.transport = tcp_->isChecked() ? ScanTransport::modbusTcp : ScanTransport::rtuOverTcp;
    std::string error;
    if (!expandAddressRange(address_->text().trimmed().toStdString(), request.addresses, error))
        return refuse(QString::fromStdString(error));
    request.parallel = static_cast<unsigned>(parallel_->value());
    return true;
}

// Runs in the dialog's thread up to the co_await and again after it; only the job and its
// callbacks run on the link's thread.
QCoro::Task<> ScanDialog::startClick() {
    if (shared_) co_return;
    if (window_.lineBusy && window_.lineBusy()) {
        status_->setText(QStringLiteral("Close the connection (or stop listening) before a scan."));
        co_return;
    }
    ScanRequest request;
    // Checked before anything is cleared: a refused request leaves the earlier results in the
    // table.
    if (!makeRequest(request)) co_return;

    devices_.clear();
    settings_.clear();
    // Also deletes the rows' "Use" buttons, whose indexes refer to the devices just cleared.
    table_->setRowCount(0);
    badFrames_->clear();
    // An empty range makes the bar show activity without a percentage, until takeNews() knows the
    // total.
    progress_->setRange(0, 0);
    status_->setText(QStringLiteral("Scanning \u2026"));
    // This local reference keeps the block for the lines after the wait, where shared_ is already
    // released, and for the job if the dialog goes away.
    auto shared = std::make_shared<Shared>();
    shared_ = shared;
    setRunning(true);
    if (window_.scanning) window_.scanning(true);
    poll_->start();
    QElapsedTimer took;
    took.start();

    ScanCallbacks callbacks;
    // The callbacks hold a plain pointer; the job that carries them also captures the shared_ptr,
    // which keeps the block alive for as long as they can be called.
    Shared* const state = shared.get();
    callbacks.progress = [state](const ScanProgress& p) {
        std::lock_guard lock(state->mutex);
        state->progress = p;
    };
    callbacks.found = [state](const FoundDevice& d) {
        std::lock_guard lock(state->mutex);
        state->found.push_back(d);
    };
    // The scan holds the link's thread: the line is closed, and Open waits for the scan.
    const QPointer<ScanDialog> self(this);
    // The job is a named value, not a temporary of the co_await: the compiler would destroy a
    // temporary's captures twice.
    DeviceLink::Job job = [shared, request, callbacks](ModbusLink&) {
        // The lock is taken only after run() returns, for storing the outcome; the request and
        // callbacks are the job's own copies.
        ScanOutcome outcome = shared->scanner.run(request, callbacks);
        std::lock_guard lock(shared->mutex);
        shared->outcome = std::move(outcome);
        shared->finished = true;
        return rcOk;
    };
    DeviceLink::Call scan = link_.call(std::move(job));
    co_await scan;
    // The dialog may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!self) co_return;
    // Collects what came after the last timer tick. It has to run before shared_ is released,
    // since it does nothing without it, and before the lock below, since it takes the same mutex,
    // which a thread cannot lock twice.
    takeNews();
    poll_->stop();
    shared_.reset();
    if (window_.scanning) window_.scanning(false);
    std::lock_guard lock(shared->mutex);
    const ScanOutcome& outcome = shared->outcome;
    // Copied out of the block for the bad-frames line and for a later JSON export.
    settings_ = outcome.settings;
    showBadFrames();
    const double seconds = took.elapsed() / 1000.0;
    progress_->setRange(0, 1);
    progress_->setValue(outcome.end == ScanEnd::finished ? 1 : 0);
    // The outcome counts only when the job has stored it; otherwise the cancelled text is shown.
    switch (shared->finished ? outcome.end : ScanEnd::cancelled) {
    case ScanEnd::finished:
        status_->setText(devices_.empty()
                             ? QStringLiteral("No device answered (%1 s).").arg(seconds, 0, 'f', 1)
                             : QStringLiteral("Found %1 in %2 s.")
                                   .arg(devices_.size() == 1
                                            ? QStringLiteral("1 device")
                                            : QStringLiteral("%1 devices").arg(devices_.size()))
                                   .arg(seconds, 0, 'f', 1));
        break;
    case ScanEnd::cancelled:
        status_->setText(QStringLiteral("Cancelled after %1 probes; %2 found.")
                             .arg(shared->progress.done)
                             .arg(devices_.size()));
        break;
    case ScanEnd::failed:
        status_->setText(QString::fromStdString(outcome.error));
        break;
    }
    // Comes last, when devices_ and settings_ hold the final results, so that the export buttons
    // are enabled to match.
    setRunning(false);
}

// Only asks the scanner to stop. The buttons and the status change when the job has ended and
// startClick() resumes; without a running scan nothing happens.
void ScanDialog::cancelClick() {
    if (shared_) shared_->scanner.cancel();
}

void ScanDialog::cancelScan() {
    cancelClick();
}

void ScanDialog::takeNews() {
    if (!shared_) return;
    ScanProgress p;
    std::vector<FoundDevice> found;
    {
        std::lock_guard lock(shared_->mutex);
        p = shared_->progress;
        // Swapping empties the shared list in one short step. The table is filled after the lock
        // is released, so the scan's callbacks do not wait for the drawing, and each device is
        // shown once.
        found.swap(shared_->found);
    }
    for (const FoundDevice& d : found) addRow(d);
    // No progress reported yet: the bar and the "Scanning" text stay as startClick() set them.
    if (p.total == 0) return;
    progress_->setRange(0, static_cast<int>(p.total));
    progress_->setValue(static_cast<int>(p.done));
    status_->setText(QStringLiteral("%1 \u00b7 unit %2 \u00b7 %3 \u00b7 %4 found")
                         .arg(QString::fromStdString(p.where))
                         .arg(p.unit)
                         .arg(leftText(p.leftMs))
                         .arg(p.found));
}

// devices_ and the table grow and are cleared together, so a device's index equals its row.
void ScanDialog::addRow(const FoundDevice& d) {
    devices_.push_back(d);
    const int row = table_->rowCount();
    table_->insertRow(row);
    const QString cells[] = {lineText(d),
                             QString::number(d.unit),
                             answerText(d),
                             QString::fromStdString(d.serialNumber),
                             QString::fromStdString(d.firmware),
                             QString::fromStdString(d.hardware),
                             QString::fromStdString(d.startDate),
                             QString::fromStdString(d.vendor),
                             QString::fromStdString(d.productCode),
                             QString::fromStdString(d.revision),
                             QString::fromStdString(d.serverText.empty() ? d.serverIdHex
                                                                         : d.serverText)};
    for (int c = 0; c < kUseColumn; ++c) table_->setItem(row, c, new QTableWidgetItem(cells[c]));
    auto* use = new QPushButton(QStringLiteral("Use"), table_);
    use->setObjectName(QStringLiteral("BtScanUse%1").arg(row));
    const size_t index = devices_.size() - 1;
    // Captures the index, not a reference: devices_ may move its elements as more devices are
    // added.
    connect(use, &QPushButton::clicked, this, [this, index] {
        if (index >= devices_.size() || !window_.use) return;
        // A false result means the window did not take the settings, and the status line tells the
        // user what to do first.
        if (!window_.use(devices_[index], scannedPortName_))
            status_->setText(QStringLiteral("Close the connection (or stop listening) before "
                                            "using a device's settings."));
    });
    table_->setCellWidget(row, kUseColumn, use);
}

// Lists each setting with its count of bad frames, leaving out those with none; if nothing is
// left, the label is emptied.
void ScanDialog::showBadFrames() {
    QStringList heard;
    for (const SettingReport& s : settings_)
        if (s.tally.badFrames() > 0)
            heard << QStringLiteral("%1: %2").arg(QString::fromStdString(settingText(s.setting)))
                         .arg(s.tally.badFrames());
    badFrames_->setText(
        heard.isEmpty()
            ? QString()
            : QStringLiteral("Bad frames heard (a device may be there at another parity or a "
                             "rate near it): ") +
                  heard.join(QStringLiteral(", ")));
}

void ScanDialog::exportClick(bool json) {
    auto* dialog = new QFileDialog(this, json ? QStringLiteral("Export JSON")
                                              : QStringLiteral("Export CSV"));
    dialog->setObjectName(json ? QStringLiteral("ScanExportJson") : QStringLiteral("ScanExportCsv"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(json ? QStringLiteral("JSON (*.json)") : QStringLiteral("CSV (*.csv)"));
    dialog->setDefaultSuffix(json ? QStringLiteral("json") : QStringLiteral("csv"));
    // An empty path means that no file was chosen, and nothing is written.
    const QString path = chooseFile(dialog);
    dialog->deleteLater();
    if (path.isEmpty()) return;
    const std::string contents =
        json ? scanResultsJson(devices_, settings_) : scanResultsCsv(devices_);
    // On failure the user is told the path; the results stay in the dialog, so the export can be
    // tried again elsewhere.
    if (!replaceFileAtomically(path.toStdString(), contents))
        showStandardError(this, QStringLiteral("Can't write ") + path);
}

} // namespace tarvolin
