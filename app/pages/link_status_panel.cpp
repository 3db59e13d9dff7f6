#include "app/pages/link_status_panel.h"

#include "app/controls/double_click_label.h"
#include "comm/clock.h"
#include "comm/link.h"
#include "monitor/traffic_log.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTimer>

namespace tarvolin {

LinkStatusPanel::LinkStatusPanel(DeviceLink& link, TrafficLog& traffic,
                                 std::function<void(const QString&)> log, QWidget* parent)
    : QWidget(parent), link_(link), traffic_(traffic), log_(std::move(log)) {
    setObjectName(QStringLiteral("LinkStatusBar"));
    // Empty until the first Open, and as high then as once filled: its place is kept from the
    // start, so that nothing moves under the mouse when it fills.
    setMinimumHeight(2 * fontMetrics().lineSpacing() + 4);
    // Two lines: the window keeps its width, and the counters need most of it.
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(4, 2, 4, 2);
    lines->setSpacing(0);
    auto* first = new QHBoxLayout;
    lines->addLayout(first);
    health_ = new QLabel(this);
    health_->setObjectName(QStringLiteral("LinkHealthText"));
    roundTrip_ = new QLabel(this);
    roundTrip_->setObjectName(QStringLiteral("TrafficRoundTrip"));
    roundTrip_->setToolTip(QStringLiteral("Minimum / median / maximum since Open"));
    // Connecting, or Close still writing: in the bar's first line, so that showing it moves
    // nothing else in the window.
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("LinkState"));
    state_->hide();
    first->addWidget(state_);
    first->addWidget(health_);
    first->addStretch(1);
    first->addWidget(roundTrip_);
    auto* counters = new DoubleClickLabel(this);
    counters->setObjectName(QStringLiteral("TrafficCounters"));
    counters->setToolTip(QStringLiteral("Since Open; double-click resets"));
    counters->setWordWrap(true);
    counters_ = counters;
    lines->addWidget(counters_);
    connect(counters, &DoubleClickLabel::doubleClicked, this, [this] {
        traffic_.resetCounters();
        tick();
    });
    timer_ = new QTimer(this);
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, &LinkStatusPanel::tick);
}

int64_t LinkStatusPanel::nowMs() const {
    return clock_ ? clock_() : static_cast<int64_t>(tickUs() / 1000);
}

void LinkStatusPanel::showLinkState(const QString& text) {
    state_->setText(text);
    state_->setVisible(!text.isEmpty());
}

void LinkStatusPanel::opened(LineChoice line) {
    ++opens_;
    line_ = std::move(line);
    traffic_.resetCounters();
    traffic_.setHealth(healthOpened());
    reconnect_.reset(line_.tcp ? ReconnectSchedule::Line::tcp : ReconnectSchedule::Line::serial);
    wanted_ = true;
    timer_->start();
    tick();
}

void LinkStatusPanel::closedByUser() {
    ++opens_;
    wanted_ = false;
    reconnect_.reset(ReconnectSchedule::Line::tcp);
    timer_->stop();
    traffic_.setHealth(healthClosed());
    tick();
}

void LinkStatusPanel::tick() {
    const int64_t now = nowMs();
    if (wanted_ && !reconnect_.active() && link_.link().connectionLost()) {
        // Nothing more can come over this connection: it is closed, what is queued for it goes
        // (committed work with its error line, a running transfer with its record's), then it
        // is made again after a pause. Meanwhile nothing that needs the device is taken: a
        // value typed now could not be written.
        traffic_.setHealth(healthLost());
        showHealth();
        emit lineLost();
        link_.dropLostLink();
        reconnect_.lost(now);
    }
    reconnect_.noteAnswers(traffic_.answersEver());
    switch (reconnect_.poll(now)) {
    case ReconnectSchedule::Step::attemptDue:
        QTimer::singleShot(0, this, &LinkStatusPanel::reconnectAttempt);
        break;
    case ReconnectSchedule::Step::waiting:
        traffic_.setHealth(healthReconnecting(reconnect_.secondsLeft(now)));
        break;
    case ReconnectSchedule::Step::idle:
    case ReconnectSchedule::Step::attemptRunning:
        break;
    }
    showHealth();
    emit ticked();
}

void LinkStatusPanel::showHealth() {
    const LinkHealth health = traffic_.health();
    // Open and Close speak for themselves; the log records what the link does in between, so a
    // healthy link adds nothing to it.
    const bool openOrClose = shown_.condition == LinkCondition::closed ||
                             health.condition == LinkCondition::closed;
    if (healthChanged(shown_, health) && !openOrClose)
        log_(QStringLiteral("Link: ") + QString::fromStdString(healthText(health)));
    shown_ = health;
    QString text = QString::fromStdString(healthText(health));
    const std::string silent = silentChannelsText(health);
    if (!silent.empty()) text += QStringLiteral("; ") + QString::fromStdString(silent);
    if (reconnect_.active()) text += QStringLiteral("; values can be edited again once connected");
    health_->setText(text);
    const auto counters = traffic_.counters();
    counters_->setText(QString::fromStdString(countsText(counters)));
    roundTrip_->setText(QString::fromStdString(roundTripText(counters)));
}

QCoro::Task<> LinkStatusPanel::reconnectAttempt() {
    if (!wanted_ || !reconnect_.active()) co_return;
    const unsigned thisOpen = opens_;
    QCoro::Task<OpenResult> opening = link_.open(line_);
    const OpenResult result = co_await opening;
    // Close came meanwhile: it has closed whatever this opened.
    if (thisOpen != opens_ || !wanted_) co_return;
    const bool opened = result.outcome == OpenOutcome::opened;
    reconnect_.attemptEnded(opened, nowMs(), traffic_.answersEver());
    if (opened) {
        traffic_.setHealth(healthOpened());
        emit lineBack();
    }
    tick();
}

} // namespace tarvolin
