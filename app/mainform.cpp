#include "app/mainform.h"

#include "app/settings_place.h"
#include "app/updown.h"
#include "app/version.h"
#include "comm/rtu.h"
#include "comm/serial_port.h"
#include "download/mb_update.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabWidget>

namespace tarvolin {

TMainForm::TMainForm(const QString& iniPath, QWidget* parent) : QWidget(parent) {
    if (!iniPath.isEmpty()) settingsPlaceOverride = SettingsPlace{iniPath.toStdString(), false};
    createControls();
    connectEvents();
    FormCreate();
}

TMainForm::TMainForm(const SettingsPlace& settingsPlace, QWidget* parent)
    : QWidget(parent), settingsPlaceOverride(settingsPlace) {
    createControls();
    connectEvents();
    FormCreate();
}

TMainForm::~TMainForm() {
    // A transfer still running ends after its current record; the program does not wait for
    // the rest of the file.
    if (downloadThread) downloadThread->shutdown();
}

bool TMainForm::connectionOpen() {
    return comHandle != invalidComHandle || tcpMode != 0;
}

int TMainForm::itemIndex(const QComboBox* box) {
    return box->findText(box->currentText());
}

void TMainForm::debugLog(const QString& line) {
    ME_Debug->appendPlainText(line);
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
    if (!formClosed) {
        formClosed = true;
        FormClose();
    }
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
