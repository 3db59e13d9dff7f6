// The traffic of the register workbench's devices on the station's line: each device's rows
// read in the requests their plan makes, the devices in turn, each at its own poll rate, and
// the values the user types written and read back. Everything goes on the main window's link,
// between the station's ticks (app/pages/device_poll_timing.h has the rule): a request starts
// only where its worst case ends before the next tick is due, and it is tried once.
//
// Polls are reads (DeviceLink::Kind::read): Close drops them, and a poll in flight is
// cancelled with the rest. A write is committed work: it waits for its turn (DeviceLink::hold)
// counted as the user's work, so that Close lets it go on the line and finish, a second Close
// or quitting cancels it, and a lost connection reports it not done; so is the read of a bit
// field's register that the write needs first. Work that waits for a line nothing opens any
// more (the connect failed) goes to the link, which reports it not done.
#pragma once

#include "app/pages/device_health.h"
#include "app/pages/device_poll_timing.h"
#include "app/pages/device_value_log.h"
#include "app/window/device_link.h"
#include "workbench/request_plan.h"
#include "workbench/workspace.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tarvolin {

class DeviceRowsModel;

// How long a device's row stays fresh without an answer: a few of its polls, and never less
// than the ticks after a remote command, which leave no room for the workbench, usually last.
inline constexpr int kStalePolls = 3;
inline constexpr int64_t kMinStaleMs = 3000;
int64_t staleAfterMsFor(int pollMs);
// A device that did not answer is asked again after this long (or its poll rate, if longer):
// each request that goes unanswered keeps the line for twice its time-out, which the devices
// that answer would otherwise lose.
inline constexpr int64_t kNotAnsweringPauseMs = 2000;

class DevicePoller : public QObject {
    Q_OBJECT
public:
    // What the poller needs of the main window.
    struct Line {
        // Polls may go on the line: it is open, not being opened, closed or made again, and
        // neither a download nor a Read all has it.
        std::function<bool()> pollable;
        // The user's work may be taken: the line is open or Open still connects.
        std::function<bool()> accepts;
        // The user's work may go on the line now: it is open (Close sending what is left
        // included) and not being made again.
        std::function<bool()> writable;
        // Open still connects: the user's work waits for the line.
        std::function<bool()> opening;
        std::function<bool()> downloadBusy;
        // Milliseconds to the station's next tick: none when no tick comes any more (the line
        // closes), 0 when one runs or is due.
        std::function<std::optional<int>()> msToNextTick;
        // The tick interval in force.
        std::function<int()> tickIntervalMs;
        std::function<LineTiming()> timing;
    };
    DevicePoller(DeviceLink& link, Line line, QObject* parent);
    ~DevicePoller() override;

    // A device to poll (again, with new settings or rows): `id` is the caller's, `rows` its
    // rows' model, which outlives it here. The plan is made anew when its rows or the line
    // change.
    void setDevice(int id, const WorkbenchDevice& device, DeviceRowsModel* rows);
    void removeDevice(int id);
    // Polling runs while on (the Devices window is open); writes run whenever asked.
    void setActive(bool on);
    bool active() const { return active_; }
    // Something that may let a request go has happened (a tick ended, the line opened).
    void wake();

    const DeviceHealth* health(int id) const;
    // The requests of the device's last plan, and how many its rows need at least.
    std::size_t plannedRequests(int id) const;
    // Completed cycles of the device: every request of its plan tried once.
    uint64_t cycles(int id) const;

    // How a row's write ended, for the window to say.
    struct WriteOutcome {
        enum class Kind {
            refused,      // the typed text is no value for the row; nothing was sent
            notWritten,   // the write failed or did not go on the line
            notReadBack,  // written; its read back failed or was dropped
            notConfirmed, // sent, its answer did not come, and its read back failed
            differs,      // written; the device holds another value
            readBack,     // written and read back as typed
        };
        Kind kind = Kind::refused;
        QString text;
    };
    // Encodes the typed text by the row's rule (a bit field with the other bits of the
    // register as last read, read first when none was), writes it with function 5, 6 or 16,
    // and reads it back. The row shows the written value until the read back answers. A write
    // sent and not answered is judged by its read back: done when the device holds what was
    // written.
    QCoro::Task<WriteOutcome> writeRow(int id, int row, QString text);

signals:
    // A device's health, or its cycle count, changed.
    void deviceChanged(int id);
    // A device's rows took an answer: what the value log and the plot take of them.
    void rowsRead(int id, std::vector<DeviceRowLogEntry> rows);

private:
    struct Polled {
        WorkbenchDevice device;
        DeviceRowsModel* rows = nullptr;
        RequestPlan plan;
        unsigned planGeneration = ~0u;
        LineTiming planTiming;
        bool planned = false;
        std::size_t next = 0; // the plan's next request in this cycle
        bool inCycle = false;
        int64_t cycleDueMs = 0;
        uint64_t cycles = 0;
        DeviceHealth health;
    };
    void step();
    void wakeIn(int64_t ms);
    Polled* find(int id);
    // The plan of the device's rows for the line as it is now.
    void plan(Polled& d, const LineTiming& timing);
    bool wantsLine(Polled& d, int64_t nowMs, const LineTiming& timing);
    QCoro::Task<> pollOne(int id, std::size_t request);
    // One read of `request` (a plan's, or one row's), tried once; the values it brought, one
    // per register or bit.
    struct ReadOutcome {
        ResultCode result = rcCancelled;
        uint8_t exception = 0;
        std::vector<uint16_t> values;
    };
    enum class Turn {
        given,     // a poll: step() has given it the line
        read,      // a read back: waits for its turn as a poll would, Close drops it
        committed, // part of the user's write: waits for its turn as the write does
    };
    QCoro::Task<ReadOutcome> readOnce(int unit, PlannedRequest request, Turn turn);
    void noteHealth(int id, ResultCode result, uint8_t exception);
    void tellRowsRead(int id, const std::vector<int>& rows);
    int costMs(const RequestShape& shape) const;

    DeviceLink& link_;
    Line line_;
    std::map<int, Polled> devices_;
    int lastServed_ = -1;
    bool active_ = false;
    bool inFlight_ = false;
    bool stepping_ = false;
    QTimer wake_;
};

} // namespace tarvolin
