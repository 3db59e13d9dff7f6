// The status bar under the pages: what the link is doing (connecting, closing), its health,
// the traffic counters and round-trip times since Open, and the reconnect of a lost
// connection. The health follows every answer on the link (the traffic store sees them all,
// the download's too); the bar adds what only the window knows: opened, lost, reconnecting.
#pragma once

#include "app/window/device_link.h"
#include "monitor/link_health.h"
#include "monitor/reconnect_schedule.h"

#include <QString>
#include <QWidget>
#include <qcorotask.h>

#include <cstdint>
#include <functional>

class QLabel;
class QTimer;

namespace tarvolin {

class TrafficLog;

class LinkStatusPanel : public QWidget {
    Q_OBJECT
public:
    // log: a line for the debug log (a change of the link's condition).
    LinkStatusPanel(DeviceLink& link, TrafficLog& traffic,
                    std::function<void(const QString&)> log, QWidget* parent);

    // The clock of the reconnect's back-off: the steady clock's milliseconds unless a test
    // sets one of its own and moves it on.
    void setReconnectClock(std::function<int64_t()> nowMs) { clock_ = std::move(nowMs); }

    // Open made the connection: counters from zero, health "connected", the link watched; a
    // lost connection is opened again as `line`.
    void opened(LineChoice line);
    void closedByUser();
    // The line Open made, and that a reconnect makes again: what the connection is, whatever
    // the connection controls have been given since.
    const LineChoice& line() const { return line_; }
    // A lost connection is being made again: nothing that needs the device is taken.
    bool reconnecting() const { return reconnect_.active(); }
    // The line in the bar that says what the link is doing; empty hides it.
    void showLinkState(const QString& text);
    // Four times a second while the link is wanted: counters, health, and the reconnect.
    void tick();

signals:
    // The device went away: the connection is about to be closed and what is queued for it
    // dropped. The window stops what needs the device.
    void lineLost();
    // The lost connection has been made again.
    void lineBack();
    // After each tick: the grids redraw the rows gone stale.
    void ticked();

private:
    int64_t nowMs() const;
    // Shows the health and the counters; a change of condition goes to the debug log.
    void showHealth();
    QCoro::Task<> reconnectAttempt();

    DeviceLink& link_;
    TrafficLog& traffic_;
    std::function<void(const QString&)> log_;
    std::function<int64_t()> clock_;

    QLabel* state_ = nullptr;
    QLabel* health_ = nullptr;
    QLabel* counters_ = nullptr;
    QLabel* roundTrip_ = nullptr;
    QTimer* timer_ = nullptr;

    LinkHealth shown_;
    ReconnectSchedule reconnect_;
    LineChoice line_;
    // Between a successful Open and Close: a lost connection is made again.
    bool wanted_ = false;
    // Counts Opens and Closes: a reconnect resumed after either has nothing more to do.
    unsigned opens_ = 0;
};

} // namespace tarvolin
