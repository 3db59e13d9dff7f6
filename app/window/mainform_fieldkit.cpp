// The field kit's handlers: the scan dialog and what its "Use" puts into the connection
// controls.
#include "app/pages/scan_dialog.h"
#include "app/controls/radio_group.h"
#include "app/controls/updown.h"
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "app/pages/link_status_panel.h"
#include "app/pages/traffic_page.h"
#include "comm/serial_port.h"
#include "host/int_text.h"
#include "host/open_failure.h"
#include "host/settings_file.h"
#include "monitor/line_listener.h"
#include "monitor/traffic_log.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace tarvolin {

// Opens the scan dialog, runs a listen-only session on a serial port, and copies a device the scan
// found into the connection controls. The dialog reaches those controls through callbacks that
// read them, report a running scan and hand over a device. Scan, listener and connection compete
// for the line, so lineInUse() and scanRunning decide what may start. listenClick() starts a
// session and locks the line's controls, a timer watches it, and stopListening() ends it, whether
// the user or a vanished port is the cause.
void TMainForm::BtScanClick() {
    if (!scanDialog) {
        ScanDialog::Window window;
        window.portName = [this] { return CbCom1->currentText(); };
        window.ipAddress = [this] { return ED_IP->text(); };
        window.transport = [this] { return RG_Ser_IP->itemIndex(); };
        window.lineBusy = [this] { return lineInUse(); };
        window.scanning = [this](bool running) {
            scanRunning = running;
            // The scan has the link's thread: an Open would wait behind it.
            BTOpen->setEnabled(!running && !connecting && !closingLink && !connectionOpen());
        };
        window.use = [this](const FoundDevice& device, const QString& portName) {
            // The device was found earlier; if the line has been taken since, false goes back and
            // the controls keep the settings in use.
            if (lineInUse()) return false;
            useScannedDevice(device, portName);
            return true;
        };
        // Made at the first click and kept as a child of the window, so later clicks show the same
        // dialog. The callbacks read the controls when called, not as they are now.
        scanDialog = new ScanDialog(std::move(window), *deviceLink, this);
    }
    scanDialog->show();
    scanDialog->raise();
    scanDialog->activateWindow();
}

bool TMainForm::listening() const {
    return listener && listener->listening();
}

// Covers the times without an open connection too: connecting, closing, making a lost connection
// again, and listening.
bool TMainForm::lineInUse() const {
    return connecting || closingLink || connectionOpen() || linkStatus->reconnecting() ||
           listening();
}

void TMainForm::listenClick(bool on) {
    QPushButton* const button = trafficPage->listenButton();
    if (!on) {
        stopListening(QStringLiteral("Listening stopped."));
        return;
    }
    // Takes the button's checked state back, as no session runs. An empty text shows no message,
    // for the case that brings its own.
    const auto refuse = [&](const QString& text) {
        if (button) button->setChecked(false);
        if (!text.isEmpty()) showOkCancelMessage(this, text, QStringLiteral("Tarvolin"));
    };
    if (lineInUse() || scanRunning)
        return refuse(QStringLiteral("Close the connection before listening: a listener never "
                                     "talks on the line."));
    if (RG_Ser_IP->itemIndex() != transportRtu)
        return refuse(QStringLiteral("Listening is for a serial line: choose RTU."));
    const QString baudText = ComboBaud->currentText();
    const std::optional<int> baud = strToInt(baudText);
    // Text that is no number, 0 and negative values end here, so the cast to uint32_t below can't
    // turn -1 into 4294967295.
    if (!baud || *baud <= 0) {
        refuse({});
        showStandardError(this, invalidIntegerMessage(baudText));
        return;
    }
    ListenSettings settings;
    const QString portName = CbCom1->currentText();
    settings.portPath = portPathFromName(portName.toStdString());
    settings.baud = static_cast<uint32_t>(*baud);
    settings.parityIndex = static_cast<uint8_t>(itemIndex(ComboParity));
    // Milliseconds on the page, microseconds for the listener: 2 becomes 2000.
    settings.toleranceUs = trafficPage->listenToleranceMs() * 1000;
    if (!listener) listener = std::make_unique<LineListener>(*trafficLog);
    const ListenStart started = listener->start(settings);
    if (started.outcome != ListenOpen::opened) {
        QString text = QStringLiteral("Can't open ") + portName;
        const std::string reason =
            describeOpenFailure(settings.portPath, probePort(settings.portPath, started.error));
        if (!reason.empty()) text += QLatin1Char('\n') + QString::fromStdString(reason);
        return refuse(text);
    }
    BTOpen->setEnabled(false);
    for (QWidget* w : {static_cast<QWidget*>(ComboBaud), static_cast<QWidget*>(ComboParity),
                       static_cast<QWidget*>(CbCom1), static_cast<QWidget*>(RG_Ser_IP)})
        w->setEnabled(false);
    const QString what = QStringLiteral("Listening on %1 at %2 %3, sending nothing")
                             .arg(portName, baudText, ComboParity->currentText());
    linkStatus->showLinkState(what + QStringLiteral(" \u2026"));
    debugLog(what + QLatin1Char('.'));
    if (!listenWatch) {
        listenWatch = new QTimer(this);
        listenWatch->setInterval(250);
        connect(listenWatch, &QTimer::timeout, this, [this] {
            // Catches a session that ended by itself, about 250 ms later at most. The text is
            // chosen before stopListening() runs, because that destroys the listener which lost()
            // is asked of.
            if (listener && !listener->listening())
                stopListening(listener->lost()
                                  ? QStringLiteral("Listening ended: the port's device has gone.")
                                  : QStringLiteral("Listening ended."));
        });
    }
    listenWatch->start();
}

// Also works without a session: the watch stops and the button is unchecked, but the link state,
// the log and Open are left alone, since they may belong to a connection.
void TMainForm::stopListening(const QString& why) {
    if (listenWatch) listenWatch->stop();
    const bool was = listener != nullptr;
    if (listener) listener->stop();
    if (QPushButton* button = trafficPage->listenButton()) button->setChecked(false);
    if (!was) return;
    listener.reset();
    linkStatus->showLinkState({});
    if (!why.isEmpty()) debugLog(why);
    // The window is as Close leaves it.
    BTOpen->setEnabled(!scanRunning);
    RG_Ser_IPClick();
    RG_Ser_IP->setEnabled(true);
}

void TMainForm::useScannedDevice(const FoundDevice& device, const QString& portName) {
    switch (device.transport) {
    case ScanTransport::serial:
        RG_Ser_IP->setItemIndex(transportRtu);
        CbCom1->setEditText(portName);
        ComboBaud->setEditText(QString::number(device.setting.baud));
        ComboParity->setCurrentIndex(device.setting.parityIndex);
        break;
    case ScanTransport::modbusTcp:
    case ScanTransport::rtuOverTcp:
        RG_Ser_IP->setItemIndex(device.transport == ScanTransport::modbusTcp ? transportTcp
                                                                             : transportRtuOverTcp);
        ED_IP->setText(QString::fromStdString(device.address));
        break;
    }
    // The station answers at unit 1, which needs no address controls; any other unit shows them.
    if (device.unit != 1 || !UD_Addr->isHidden()) {
        // Unit 1 with the controls hidden changes nothing. Unit 17 sets 17 and shows them; unit 1
        // with them already shown sets 1, so that an earlier address does not stay.
        UD_Addr->setPosition(device.unit);
        UD_Addr->show();
        ED_Addr->show();
    }
}

} // namespace tarvolin
