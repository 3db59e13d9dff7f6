// The status bar under the pages, the link's health and the reconnect of a lost connection.
// The health follows every answer on the link (the monitor's store sees them all, the
// download's too); the window adds what only it knows: opened, lost, reconnecting.
#include "app/window/device_link.h"
#include "app/controls/double_click_label.h"
#include "app/window/mainform.h"
#include "comm/clock.h"
#include "comm/link.h"
#include "download/mb_update.h"
#include "monitor/traffic_log.h"
#include "regmap/grid_model.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTimer>

namespace tarvolin {

int64_t TMainForm::reconnectNowMs() const {
    return reconnectClock ? reconnectClock() : static_cast<int64_t>(tickUs() / 1000);
}

void TMainForm::createStatusBar() {
    if (LinkStatusBar) return;
    LinkStatusBar = new QWidget(this);
    LinkStatusBar->setObjectName(QStringLiteral("LinkStatusBar"));
    // Empty until the first Open, and as high then as once filled.
    LinkStatusBar->setMinimumHeight(2 * fontMetrics().lineSpacing() + 4);
    // Two lines: the window keeps its width, and the counters need most of it.
    auto* lines = new QVBoxLayout(LinkStatusBar);
    lines->setContentsMargins(4, 2, 4, 2);
    lines->setSpacing(0);
    auto* first = new QHBoxLayout;
    lines->addLayout(first);
    LinkHealthText = new QLabel(LinkStatusBar);
    LinkHealthText->setObjectName(QStringLiteral("LinkHealthText"));
    TrafficRoundTrip = new QLabel(LinkStatusBar);
    TrafficRoundTrip->setObjectName(QStringLiteral("TrafficRoundTrip"));
    TrafficRoundTrip->setToolTip(QStringLiteral("Minimum / median / maximum since Open"));
    // Connecting, or Close still writing: in the bar's first line, so that showing it moves
    // nothing else in the window.
    LinkState = new QLabel(LinkStatusBar);
    LinkState->setObjectName(QStringLiteral("LinkState"));
    LinkState->hide();
    first->addWidget(LinkState);
    first->addWidget(LinkHealthText);
    first->addStretch(1);
    first->addWidget(TrafficRoundTrip);
    auto* counters = new DoubleClickLabel(LinkStatusBar);
    counters->setObjectName(QStringLiteral("TrafficCounters"));
    counters->setToolTip(QStringLiteral("Since Open; double-click resets"));
    counters->setWordWrap(true);
    TrafficCounters = counters;
    lines->addWidget(TrafficCounters);
    static_cast<QBoxLayout*>(layout())->addWidget(LinkStatusBar);
    connect(counters, &DoubleClickLabel::doubleClicked, this, [this] {
        trafficLog->resetCounters();
        statusTick();
    });
}

void TMainForm::linkOpened() {
    createStatusBar();
    LinkStatusBar->show();
    trafficLog->resetCounters();
    trafficLog->setHealth(healthOpened());
    reconnect.reset(openedLine.tcp ? ReconnectSchedule::Line::tcp
                                   : ReconnectSchedule::Line::serial);
    linkWanted = true;
    statusTimer->start();
    statusTick();
}

void TMainForm::linkClosedByUser() {
    linkWanted = false;
    reconnect.reset(ReconnectSchedule::Line::tcp);
    statusTimer->stop();
    trafficLog->setHealth(healthClosed());
    if (LinkStatusBar) statusTick();
}

void TMainForm::statusTick() {
    const int64_t now = reconnectNowMs();
    if (linkWanted && !reconnect.active() && deviceLink->link().connectionLost()) {
        // Nothing more can come over this connection: it is closed, what is queued for it goes
        // (committed work with its error line, a running transfer with its record's), then it
        // is made again after a pause. Meanwhile nothing that needs the device is taken: a
        // value typed now could not be written.
        trafficLog->setHealth(healthLost());
        showHealth();
        if (downloadThread) downloadThread->cancelTransfer();
        deviceLink->dropLostLink();
        reconnect.lost(now);
        if (edit.editingWritable()) CommitEdit(true);
        enableDeviceButtons(false);
    }
    reconnect.noteAnswers(trafficLog->answersEver());
    switch (reconnect.poll(now)) {
    case ReconnectSchedule::Step::attemptDue:
        QTimer::singleShot(0, this, &TMainForm::reconnectAttempt);
        break;
    case ReconnectSchedule::Step::waiting:
        trafficLog->setHealth(healthReconnecting(reconnect.secondsLeft(now)));
        break;
    case ReconnectSchedule::Step::idle:
    case ReconnectSchedule::Step::attemptRunning:
        break;
    }

    showHealth();
    data1Rows->refreshAges();
    virtualRows->refreshAges();
}

void TMainForm::showHealth() {
    const LinkHealth health = trafficLog->health();
    // Open and Close speak for themselves; the log records what the link does in between, so a
    // healthy link adds nothing to it.
    const bool openOrClose = shownHealth.condition == LinkCondition::closed ||
                             health.condition == LinkCondition::closed;
    if (healthChanged(shownHealth, health) && !openOrClose)
        debugLog(QStringLiteral("Link: ") + QString::fromStdString(healthText(health)));
    shownHealth = health;
    if (LinkStatusBar) {
        QString text = QString::fromStdString(healthText(health));
        const std::string silent = silentChannelsText(health);
        if (!silent.empty()) text += QStringLiteral("; ") + QString::fromStdString(silent);
        if (reconnect.active())
            text += QStringLiteral("; values can be edited again once connected");
        LinkHealthText->setText(text);
        const auto counters = trafficLog->counters();
        TrafficCounters->setText(QString::fromStdString(countsText(counters)));
        TrafficRoundTrip->setText(QString::fromStdString(roundTripText(counters)));
    }
}

QCoro::Task<> TMainForm::reconnectAttempt() {
    if (!linkWanted || !reconnect.active()) co_return;
    const unsigned thisOpen = connectionCount;
    DeviceLink::Call open = deviceLink->call([line = openedLine](ModbusLink& link) {
        if (line.tcp)
            return line.rtuFrames ? link.rtuOverTcpConnect(line.address.c_str())
                                  : link.tcpConnect(line.address.c_str());
        const int opened = link.serialOpen(line.address.c_str(), line.baud, line.parity);
        if (opened != 1) link.close();
        return opened;
    });
    const int rc = co_await open;
    // Close came meanwhile: it has closed whatever this opened.
    if (thisOpen != connectionCount || !linkWanted) co_return;
    reconnect.attemptEnded(rc == 1, reconnectNowMs(), trafficLog->answersEver());
    if (rc == 1) {
        trafficLog->setHealth(healthOpened());
        enableDeviceButtons(true);
    }
    statusTick();
}

} // namespace tarvolin
