#include "app/window/mainform.h"
#include "app/pages/scan_dialog.h"
#include "monitor/line_listener.h"

#include "app/pages/devices_window.h"
#include "app/pages/link_status_panel.h"
#include "app/pages/snapshot_panel.h"
#include "app/window/block_reader.h"
#include "app/window/device_link.h"
#include "app/controls/message_box.h"
#include "app/window/session_log.h"
#include "host/settings_place.h"
#include "app/pages/traffic_page.h"
#include "app/controls/updown.h"
#include "host/version.h"
#include "download/mb_update.h"
#include "monitor/traffic_log.h"
#include "regmap/grid_model.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

namespace tarvolin {

TMainForm::TMainForm(const QString& iniPath, QWidget* parent)
    : TMainForm(iniPath.isEmpty() ? std::nullopt
                                  : std::optional(SettingsPlace{iniPath.toStdString(), false}),
                parent) {}

TMainForm::TMainForm(const SettingsPlace& settingsPlace, QWidget* parent)
    : TMainForm(std::optional(settingsPlace), parent) {}

TMainForm::TMainForm(std::optional<SettingsPlace> settingsPlace, QWidget* parent)
    : QWidget(parent), deviceLink(new DeviceLink(this)),
      data1Rows(new RegisterGridModel(GroupKind::Main, this)),
      virtualRows(new RegisterGridModel(GroupKind::Virtual, this)),
      settingsPlaceOverride(std::move(settingsPlace)), trafficLog(std::make_unique<TrafficLog>()),
      sessionLog(
          std::make_unique<SessionLog>(sessionLogFolderFor(sessionLogEnvironmentOfThisProcess()))) {
    deviceLink->setTrafficSink(trafficLog.get());
    connect(deviceLink, &DeviceLink::committedDone, this, &TMainForm::closingStep);
    createControls();
    connectEvents();
    FormCreate();
}

TMainForm::~TMainForm() {
    // Quitting waits for nothing on the line: the transaction in flight (the window's or the
    // download's) is cancelled, a running transfer ends without its remaining records, and
    // every handler still waiting for the device is resumed and ends while the controls exist.
    Timer1->stop();
    // The handlers resumed below log the changes they could not write; Close has nothing more
    // to wait for.
    disconnect(deviceLink, &DeviceLink::committedDone, this, &TMainForm::closingStep);
    deviceLink->link().cancel();
    // A scan holds the link's thread until it ends: it ends now.
    if (scanDialog) scanDialog->cancelScan();
    // The listener's thread hands frames to the traffic store until it stops.
    if (listener) listener->stop();
    if (downloadThread) downloadThread->shutdown();
    deviceLink->shutdown();
    deviceLink->setTrafficSink(nullptr);
}

bool TMainForm::connectionOpen() const {
    return deviceLink->link().connectionOpen();
}

bool TMainForm::linkAccepts() const {
    return !closingLink && !linkStatus->reconnecting() && (connecting || connectionOpen());
}

bool TMainForm::downloadBusy() const {
    return deviceLink->link().downloadBusy.load();
}

bool TMainForm::linkIdle() const {
    return !deviceLink->busy() && !tickRunning && !tickMissed && !bulkRunning();
}

int TMainForm::itemIndex(const QComboBox* box) {
    return box->findText(box->currentText());
}

namespace {

// A line may bring its own line end (a firmware start line ends in the file's header line as
// read, "\r\n" included): that ends the memo's line, no empty line follows it.
QStringView withoutOwnLineEnd(const QString& line) {
    QStringView shown(line);
    if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
    if (shown.endsWith(QLatin1Char('\r'))) shown.chop(1);
    return shown;
}

// The program goes on without its session log; the memo says so once.
void keepInSessionLog(SessionLog& log, QPlainTextEdit* memo, const QStringList& lines) {
    if (log.append(lines) == SessionLog::Write::failed) memo->appendPlainText(log.failure());
}

} // namespace

void TMainForm::debugLog(const QString& line) {
    const QString shown = withoutOwnLineEnd(line).toString();
    ME_Debug->appendPlainText(shown);
    keepInSessionLog(*sessionLog, ME_Debug, {shown});
}

void TMainForm::debugLogLines(const QStringList& lines) {
    // One append for the whole run: a fast download hands over hundreds of lines at a time.
    if (lines.isEmpty()) return;
    QStringList shown;
    shown.reserve(lines.size());
    for (const QString& line : lines) shown << withoutOwnLineEnd(line).toString();
    ME_Debug->appendPlainText(shown.join(QLatin1Char('\n')));
    keepInSessionLog(*sessionLog, ME_Debug, shown);
}

QWidget* TMainForm::activePage() const {
    return PageControl1->currentWidget();
}

void TMainForm::setActivePage(QWidget* sheet) {
    pageChangeFromCode = true;
    PageControl1->setCurrentWidget(sheet);
    pageChangeFromCode = false;
}

bool TMainForm::tabSheetVisible(QWidget* sheet) const {
    const int index = PageControl1->indexOf(sheet);
    return index >= 0 && PageControl1->isTabVisible(index);
}

void TMainForm::setTabSheetVisible(QWidget* sheet, bool visible) {
    const int index = PageControl1->indexOf(sheet);
    if (index < 0 || PageControl1->isTabVisible(index) == visible) return;
    const bool wasActive = activePage() == sheet;
    pageChangeFromCode = true;
    // The tab bar moves away from a tab it hides, to whichever neighbour is visible.
    PageControl1->setTabVisible(index, visible);
    if (!visible && wasActive && sheet != TabData1) PageControl1->setCurrentWidget(TabData1);
    pageChangeFromCode = false;
}

void TMainForm::FormCreate() {
    createDownloadThread();

    setWindowTitle(QString::asprintf("Tarvolin - V%d.%d.%d.%d", TARVOLIN_VERSION_MAJOR,
                                     TARVOLIN_VERSION_MINOR, TARVOLIN_VERSION_PATCH,
                                     TARVOLIN_VERSION_TWEAK));

    const SettingsPlace place =
        settingsPlaceOverride ? *settingsPlaceOverride : settingsPlaceForThisProgram();
    iniPath = QString::fromStdString(place.path);
    makeIniFolder = place.makeFolder;
    {
        // The stored settings may turn CB_KLP4 on and off again; the grids are built once, for
        // the state they leave, right below.
        const QSignalBlocker buildOnce(CB_KLP4);
        readSettings();
    }

    // Builds the grids and sets the "Virtual" tab even when the stored state changed nothing.
    CB_KLP4Click();
}

void TMainForm::FormClose() {
    writeSettings();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Quitting cancels the changes not yet written (each gets its error line): only when the
    // user says so.
    const int unwritten = deviceLink->committedPending();
    if (!formClosed && unwritten > 0 &&
        !askQuestion(this, QStringLiteral("%1 changes have not been written to the device. "
                                          "Quit anyway?")
                               .arg(unwritten))) {
        event->ignore();
        return;
    }
    // Quitting cancels the report's Read all, and the report is not written.
    if (!formClosed && snapshotPanel->reportRunning() &&
        !askQuestion(this, QStringLiteral("A service report is being made. Quit anyway?"))) {
        event->ignore();
        return;
    }
    // The register workbench's devices live in the workspace file only once it is saved.
    if (!formClosed && devicesWindow && devicesWindow->unsavedChanges() &&
        !askQuestion(this, QStringLiteral("The devices have changes that are not saved. Quit "
                                          "anyway?"))) {
        event->ignore();
        return;
    }
    if (!formClosed) {
        formClosed = true;
        FormClose();
    }
    // The Traffic page's own window and the Devices window belong to this one and go with it.
    if (trafficWindow) trafficWindow->close();
    if (devicesWindow) devicesWindow->close();
    event->accept();
}

void TMainForm::BTClearClick() {
    for (QPlainTextEdit* memo : {ME_Debug, ME_Comm, ME_Send, ME_Recv, ME_Log, ME_Remote, ME_Fifo})
        memo->clear();
}

void TMainForm::UD_AddrClick() {
    const int position = UD_Addr->position();
    setTabSheetVisible(TabData2, position < 2);
    if (position > 1 && activePage() == TabData2) setActivePage(TabData1);
}

} // namespace tarvolin
