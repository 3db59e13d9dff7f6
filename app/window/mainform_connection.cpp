// Opening and closing the connection to the device, and the choice between RTU, TCP/IP and RTU
// over TCP.
#include "app/pages/link_status_panel.h"
#include "app/window/device_link.h"
#include "host/int_text.h"
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "host/open_failure.h"
#include "app/window/port_discovery.h"
#include "app/controls/radio_group.h"
#include "host/settings_file.h"
#include "app/controls/updown.h"
#include "comm/link.h"
#include "download/download_lines.h"
#include "download/mb_update.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QPushButton>
#include <QTimer>
#include <cerrno>

namespace tarvolin {

namespace {

constexpr int normalPollInterval = 500;
const QString messageCaption = QStringLiteral("Tarvolin");

} // namespace

void TMainForm::RG_Ser_IPClick() {
    // Both network choices (TCP/IP, RTU over TCP) take the address in the IP box.
    const bool tcp = RG_Ser_IP->itemIndex() != transportRtu;
    ComboBaud->setEnabled(!tcp);
    ComboParity->setEnabled(!tcp);
    CbCom1->setEnabled(!tcp);
    ED_IP->setEnabled(tcp);
    if (tcp) CB_KLP4->setChecked(true);
}

void TMainForm::refreshPortList() {
    const QString text = CbCom1->currentText();
    const std::vector<PortListEntry> present = presentSerialPorts();
    const QSignalBlocker quiet(CbCom1);
    for (; listedPorts > 0; --listedPorts) CbCom1->removeItem(0);
    for (const PortListEntry& port : present) {
        CbCom1->insertItem(listedPorts, QString::fromStdString(port.path));
        CbCom1->setItemData(listedPorts, QString::fromStdString(port.description),
                            Qt::ToolTipRole);
        ++listedPorts;
    }
    CbCom1->setEditText(text);
    // A by-id name is long: the list is made wide enough to show it whole, while the box keeps
    // its place and size.
    CbCom1->view()->setMinimumWidth(CbCom1->view()->sizeHintForColumn(0) + 24);
}

QCoro::Task<> TMainForm::BTOpenClick() {
    BTOpen->setEnabled(false);
    BTClose->setEnabled(true);
    BtDownload->setEnabled(true);
    BtUpdate->setEnabled(true);
    for (QWidget* w : {static_cast<QWidget*>(ComboBaud), static_cast<QWidget*>(ComboParity),
                       static_cast<QWidget*>(CbCom1), static_cast<QWidget*>(RG_Ser_IP),
                       static_cast<QWidget*>(ED_Addr)})
        w->setEnabled(false);
    BtSend->setEnabled(true);
    Bt_RemoteSend->setEnabled(true);

    const QString portName = CbCom1->currentText();
    const std::string portPath = portPathFromName(portName.toStdString());

    // A baud text that is no number stops here, with the controls left as for a connection
    // and nothing opened; Close brings the window back.
    const QString baudText = ComboBaud->currentText();
    const std::optional<int> baud = strToInt(baudText);
    if (!baud) {
        showStandardError(this, invalidIntegerMessage(baudText));
        co_return;
    }
    const unsigned thisOpen = ++connectionCount;
    ModbusLink& link = deviceLink->link();

    if (RG_Ser_IP->itemIndex() != transportRtu) {
        const QString address = ED_IP->text();
        const bool rtuFrames = RG_Ser_IP->itemIndex() == transportRtuOverTcp;
        linkStatus->showLinkState(QStringLiteral("Connecting to %1 \u2026").arg(address));
        const LineChoice line{true, rtuFrames, address.toStdString(), 0, 0};
        QCoro::Task<OpenResult> connect = deviceLink->open(line);
        // What the user commits meanwhile is queued behind the connect.
        connecting = true;
        const OpenResult connected = co_await connect;
        // Close (or quitting) ended the attempt, or came after it: the window is closed.
        if (connected.outcome == OpenOutcome::cancelled || thisOpen != connectionCount) co_return;
        connecting = false;
        linkStatus->showLinkState({});
        if (connected.outcome != OpenOutcome::opened) {
            BTCloseClick();
            showOkCancelMessage(this, QStringLiteral("Can't connect to ") + address,
                                messageCaption);
            co_return;
        }
        linkStatus->opened(line);
    } else {
        errno = 0;
        const int parity = itemIndex(ComboParity);
        // A serial port opens at once: the window waits for no device here.
        if (link.serialOpen(portPath.c_str(), static_cast<uint32_t>(*baud),
                            static_cast<uint8_t>(parity)) == 0) {
            const int openErrno = errno;
            QString text = QStringLiteral("Can't open ") + portName;
            const std::string reason =
                describeOpenFailure(portPath, probePort(portPath, openErrno,
                                                        link.serialLineSpeedFailure()));
            if (!reason.empty()) text += QLatin1Char('\n') + QString::fromStdString(reason);
            // The window is closed again before the box shows.
            BTCloseClick();
            showOkCancelMessage(this, text, messageCaption);
            co_return;
        }
        linkStatus->opened({false, false, portPath, static_cast<uint32_t>(*baud),
                            static_cast<uint8_t>(parity)});
    }

    Timer1->setInterval(normalPollInterval);
    Timer1->start();
    slaveAddress = UD_Addr->isHidden() ? 1 : UD_Addr->position();
    emit lineChanged();
}

void TMainForm::BTCloseClick() {
    // A second Close does not wait for the changes still to be written: they are cancelled.
    if (closingLink) {
        finishClose();
        return;
    }
    Timer1->stop();
    connecting = false;
    // The tick's remaining steps and the handlers resumed from now on find the connection gone.
    ++connectionCount;
    linkStatus->closedByUser();
    // A running transfer ends with the record on the line.
    if (downloadThread) downloadThread->cancelTransfer();
    deviceLink->dropReads();
    if (deviceLink->committedPending() == 0) {
        finishClose();
        return;
    }
    // What the user committed goes on the line first, each with its retries and, if it fails,
    // its error line; the window stays live meanwhile, with the controls that need the device
    // off and Close left on to cancel the rest.
    closingLink = true;
    BTOpen->setEnabled(false);
    BTClose->setEnabled(true);
    enableDeviceButtons(false);
    closingStep();
    // No tick comes any more: the register workbench's writes still waiting for room go now.
    emit lineChanged();
}

void TMainForm::closingStep() {
    if (!closingLink) return;
    const int left = deviceLink->committedPending();
    if (left == 0) {
        finishClose();
        return;
    }
    linkStatus->showLinkState(QStringLiteral("Closing: %1 changes still to write").arg(left));
}

void TMainForm::finishClose() {
    closingLink = false;
    connecting = false;
    Timer1->stop();
    BTOpen->setEnabled(true);
    BTClose->setEnabled(false);
    BtDownload->setEnabled(false);
    BtUpdate->setEnabled(false);
    RG_Ser_IPClick();
    RG_Ser_IP->setEnabled(true);
    ED_Addr->setEnabled(true);
    BtSend->setEnabled(false);
    Bt_RemoteSend->setEnabled(false);
    BTSetTime->setEnabled(true);
    linkStatus->showLinkState({});
    ++connectionCount;
    // A download still waiting for its turn behind a request of the workbench never starts.
    if (!pendingDownload.isEmpty()) debugLog(downloadLineClosedLine(pendingDownload));
    pendingDownload.clear();
    // Nothing reaches the line after this: what is still queued is cancelled, the transaction
    // in flight (a download's too) is cancelled, and the port or socket is closed.
    if (downloadThread) downloadThread->cancelTransfer();
    deviceLink->closeLink();
    emit lineChanged();
}

void TMainForm::enableDeviceButtons(bool enabled) {
    for (QPushButton* b : {BtSend, Bt_RemoteSend, BtUpdate, BtDownload, BTSetTime})
        b->setEnabled(enabled);
}

} // namespace tarvolin
