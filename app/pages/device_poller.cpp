#include "app/pages/device_poller.h"

#include "app/pages/device_rows_model.h"
#include "comm/byte_order.h"
#include "comm/clock.h"
#include "services/remote_poll.h"
#include "workbench/request_answer.h"
#include "workbench/value_codec.h"

#include <algorithm>
#include <cmath>

namespace tarvolin {

namespace {

// While the line is not to be used, it is looked at again this often.
constexpr int kLineCheckMs = 100;

std::vector<uint8_t> bytesOf(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * words.size());
    for (const uint16_t w : words) appendBe16(bytes, w);
    return bytes;
}

PlannedRequest oneRowRequest(const DeviceRow& row, int index) {
    PlannedRequest r;
    r.table = row.table;
    r.start = row.address;
    r.count = uint16_t(rowRegisterCount(row));
    r.rows = {RowPlace{std::size_t(index), 0}};
    return r;
}

} // namespace

int64_t staleAfterMsFor(int pollMs) {
    return std::max<int64_t>(int64_t(kStalePolls) * pollMs, kMinStaleMs);
}

DevicePoller::DevicePoller(DeviceLink& link, Line line, QObject* parent)
    : QObject(parent), link_(link), line_(std::move(line)) {
    wake_.setSingleShot(true);
    // A tick's slack is a twentieth of its interval: the poller's own wake-ups are kept
    // closer than that.
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &DevicePoller::step);
    // Every result taken may leave the line free: the poller looks at once, after the
    // handler that took it has gone on.
    connect(&link_, &DeviceLink::resultTaken, this, &DevicePoller::wake);
}

DevicePoller::~DevicePoller() = default;

DevicePoller::Polled* DevicePoller::find(int id) {
    const auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : &it->second;
}

void DevicePoller::setDevice(int id, const WorkbenchDevice& device, DeviceRowsModel* rows) {
    Polled& d = devices_[id];
    const bool samePlan = d.rows == rows && d.device.rows == device.rows &&
                          d.device.readAcrossGaps == device.readAcrossGaps &&
                          d.device.unit == device.unit;
    d.device = device;
    d.rows = rows;
    rows->setStaleAfter(staleAfterMsFor(device.pollMs));
    if (!samePlan) {
        // A cycle of the old plan is over; the new one starts when it is due.
        d.planned = false;
        d.inCycle = false;
        d.next = 0;
    }
    d.cycleDueMs = std::min<int64_t>(d.cycleDueMs, int64_t(tickUs() / 1000) + device.pollMs);
    wake();
}

void DevicePoller::removeDevice(int id) {
    devices_.erase(id);
}

void DevicePoller::setActive(bool on) {
    active_ = on;
    wake();
}

void DevicePoller::wake() {
    wakeIn(0);
}

void DevicePoller::wakeIn(int64_t ms) {
    ms = std::max<int64_t>(ms, 0);
    if (wake_.isActive() && wake_.remainingTime() <= ms) return;
    wake_.start(int(std::min<int64_t>(ms, 3600000)));
}

const DeviceHealth* DevicePoller::health(int id) const {
    const auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : &it->second.health;
}

std::size_t DevicePoller::plannedRequests(int id) const {
    const auto it = devices_.find(id);
    return it == devices_.end() ? 0 : it->second.plan.requests.size();
}

uint64_t DevicePoller::cycles(int id) const {
    const auto it = devices_.find(id);
    return it == devices_.end() ? 0 : it->second.cycles;
}

int DevicePoller::costMs(const RequestShape& shape) const {
    return int((worstCaseUs(line_.timing(), shape) + 999) / 1000);
}

void DevicePoller::plan(Polled& d, const LineTiming& timing) {
    const PlanSettings settings =
        linePlanLimits(planSettingsOf(d.device), timing, kNormalIntervalMs);
    d.plan = planRequests(planItemsOf(d.rows->rows()), settings);
    d.planGeneration = d.rows->generation();
    d.planTiming = timing;
    d.planned = true;
    d.inCycle = false;
    d.next = 0;
    d.rows->markRefused(d.plan.refused);
}

bool DevicePoller::wantsLine(Polled& d, int64_t nowMs, const LineTiming& timing) {
    const bool sameLine = d.planTiming.carrier == timing.carrier &&
                          d.planTiming.baud == timing.baud;
    if (!d.planned || d.planGeneration != d.rows->generation() || !sameLine) plan(d, timing);
    if (d.plan.requests.empty()) return false;
    return d.inCycle || nowMs >= d.cycleDueMs;
}

void DevicePoller::step() {
    if (stepping_ || inFlight_) return;
    // Work of the window's own is on the line or waits for its result to be taken: the
    // poller looks again once it has been (resultTaken).
    if (link_.handedOver()) return;
    stepping_ = true;
    const struct Unstep {
        bool& flag;
        ~Unstep() { flag = false; }
    } unstep{stepping_};

    const int64_t nowUs = int64_t(tickUs());
    const int64_t lateUntilUs = int64_t(link_.lateAnswersUntilUs());
    const std::optional<int> toTick = line_.msToNextTick();
    const int interval = line_.tickIntervalMs();
    // Blocked by the tick: it ends with a wake; the timer is only the safety net.
    const auto afterTick = [&] { wakeIn(toTick ? *toTick + interval : kLineCheckMs); };

    // Work waiting for its turn (a write, a read back) goes first, in the order it was asked.
    if (const std::optional<int> cost = link_.heldCostMs()) {
        // A download has the line: the write finds it at its turn and is reported not done,
        // as every committed change of the window then is.
        if (line_.downloadBusy()) {
            link_.releaseHeld();
            return;
        }
        if (!line_.writable()) {
            // Nothing opens the line any more (the connect failed, or Close ended it): the
            // work goes to the link and ends as the work queued there does, not done on a
            // closed line, rather than keep Close waiting for it.
            if (!link_.link().connectionOpen() && !line_.opening()) {
                link_.releaseHeld();
                return;
            }
            wakeIn(kLineCheckMs);
            return;
        }
        if (nowUs < lateUntilUs) {
            wakeIn((lateUntilUs - nowUs + 999) / 1000);
            return;
        }
        if (!fitsBeforeTick(int64_t(*cost) * 1000, toTick, interval)) {
            afterTick();
            return;
        }
        link_.releaseHeld();
        return;
    }

    if (!active_ || devices_.empty()) return;
    if (!line_.pollable()) {
        wakeIn(kLineCheckMs);
        return;
    }
    const LineTiming timing = line_.timing();
    const int64_t nowMs = nowUs / 1000;
    std::vector<int> ids;
    std::vector<bool> wanting;
    std::size_t last = devices_.size() - 1;
    int64_t earliestDue = INT64_MAX;
    for (auto& [id, d] : devices_) {
        if (id <= lastServed_) last = ids.size();
        ids.push_back(id);
        wanting.push_back(wantsLine(d, nowMs, timing));
        if (!d.plan.requests.empty() && !d.inCycle)
            earliestDue = std::min(earliestDue, d.cycleDueMs);
    }
    const std::optional<std::size_t> turn = nextInTurn(wanting, last);
    if (!turn) {
        if (earliestDue != INT64_MAX) wakeIn(earliestDue - nowMs);
        return;
    }
    // An answer to an earlier try may still come: a request tried once does not wait for it
    // and could take it for its own.
    if (nowUs < lateUntilUs) {
        wakeIn((lateUntilUs - nowUs + 999) / 1000);
        return;
    }
    const int id = ids[*turn];
    Polled& d = devices_.at(id);
    const std::size_t index = d.inCycle ? d.next : 0;
    const PlannedRequest& request = d.plan.requests[index];
    if (!fitsBeforeTick(worstCaseUs(timing, readShape(request.table, request.count)), toTick,
                        interval)) {
        afterTick();
        return;
    }
    if (!d.inCycle) {
        d.inCycle = true;
        d.next = 0;
        d.cycleDueMs = nowMs + d.device.pollMs;
    }
    lastServed_ = id;
    pollOne(id, index);
}

QCoro::Task<DevicePoller::ReadOutcome> DevicePoller::readOnce(int unit, PlannedRequest request,
                                                              Turn turn) {
    ReadOutcome out;
    const RequestShape shape = readShape(request.table, request.count);
    const DeviceLink::Kind kind =
        turn == Turn::committed ? DeviceLink::Kind::committed : DeviceLink::Kind::read;
    if (turn != Turn::given) {
        // A read back is one the line is polled for; while it is not (Close sends what is
        // left), it has nothing to do.
        if (turn == Turn::read && !line_.pollable()) co_return out;
        DeviceLink::Call place = link_.hold(kind, costMs(shape));
        out.result = co_await place;
        if (out.result != rcOk) co_return out;
    }
    const DeviceLink::Once once{requestTimes(line_.timing(), shape)};
    std::vector<uint8_t> data;
    if (tableInfo(request.table).bits) {
        QCoro::Task<BitsRead> reading =
            link_.readBits(unit, request.function(), request.start, request.count, kind, once);
        BitsRead r = co_await reading;
        out.result = r.result;
        out.exception = r.exception;
        data = std::move(r.packed);
    } else {
        QCoro::Task<RegistersRead> reading =
            link_.readRegisters(unit, request.function(), request.start, request.count, kind, once);
        RegistersRead r = co_await reading;
        out.result = r.result;
        out.exception = r.exception;
        data = std::move(r.registers);
    }
    if (out.result == rcOk) {
        // The engine has held the answer to what was asked; a value for every address.
        std::optional<std::vector<uint16_t>> values = answerValues(request, data);
        if (values)
            out.values = std::move(*values);
        else
            out.result = rcWrongResponse;
    }
    co_return out;
}

QCoro::Task<> DevicePoller::pollOne(int id, std::size_t index) {
    Polled* d = find(id);
    const PlannedRequest request = d->plan.requests[index];
    DeviceRowsModel* rows = d->rows;
    const unsigned generation = rows->generation();
    const uint64_t ticket = rows->readTicket();
    inFlight_ = true;
    QCoro::Task<ReadOutcome> reading = readOnce(d->device.unit, request, Turn::given);
    const ReadOutcome read = co_await reading;
    inFlight_ = false;
    d = find(id);
    // Close or quitting, or the device or its rows changed while the answer was on its way:
    // the rows it names are not there any more.
    if (read.result == rcCancelled || !d || d->rows != rows || rows->generation() != generation ||
        !d->inCycle || d->next != index || d->plan.requests.size() <= index ||
        !(d->plan.requests[index] == request)) {
        wake();
        co_return;
    }
    noteHealth(id, read.result, read.exception);
    if (read.result == rcOk) {
        tellRowsRead(id, rows->storeAnswer(request, read.values, ticket));
        ++d->next;
    } else {
        rows->markFailed(request, read.result, read.exception);
        ++d->next;
        // A device that does not answer would cost every further request its time-out: the
        // rest of its cycle goes unasked, its rows greyed with the same result.
        if (read.result == rcTimeout || read.result == rcSocketError) {
            for (; d->next < d->plan.requests.size(); ++d->next)
                rows->markFailed(d->plan.requests[d->next], read.result);
            d->cycleDueMs =
                std::max(d->cycleDueMs, int64_t(tickUs() / 1000) + kNotAnsweringPauseMs);
        }
    }
    if (d->next >= d->plan.requests.size()) {
        d->inCycle = false;
        ++d->cycles;
        emit deviceChanged(id);
    }
    wake();
}

void DevicePoller::noteHealth(int id, ResultCode result, uint8_t exception) {
    Polled* d = find(id);
    if (!d) return;
    const DeviceHealth before = d->health;
    d->health.note(result, exception);
    if (!(before == d->health)) emit deviceChanged(id);
}

void DevicePoller::tellRowsRead(int id, const std::vector<int>& stored) {
    Polled* d = find(id);
    if (!d || stored.empty()) return;
    std::vector<DeviceRowLogEntry> reads;
    reads.reserve(stored.size());
    for (const int r : stored) {
        const DeviceRow& row = d->rows->row(r);
        const DecodedValue value = d->rows->lastValue(r);
        if (!value.ok) continue;
        DeviceRowLogEntry read;
        read.row = r;
        read.device = d->device.name;
        read.unit = d->device.unit;
        read.address = shownAddress(row.address, d->device.base);
        read.name = row.name;
        read.text = value.text;
        read.number = value.number;
        read.registers = registersText(d->rows->lastRead(r), tableInfo(row.table).bits);
        reads.push_back(std::move(read));
    }
    emit rowsRead(id, std::move(reads));
}

QCoro::Task<DevicePoller::WriteOutcome> DevicePoller::writeRow(int id, int rowIndex,
                                                                QString text) {
    using K = WriteOutcome::Kind;
    Polled* d = find(id);
    if (!d || rowIndex < 0 || rowIndex >= d->rows->rowCount())
        co_return WriteOutcome{K::refused, QStringLiteral("The row is not there any more")};
    DeviceRowsModel* rows = d->rows;
    const unsigned generation = rows->generation();
    const DeviceRow row = rows->row(rowIndex);
    const int unit = d->device.unit;
    const QString what = QStringLiteral("%1: %2").arg(d->device.name, row.name);
    // The rows may be rebuilt, or the device removed, while the device is being asked.
    const auto alive = [this, id, rows, generation] {
        const Polled* p = find(id);
        return p && p->rows == rows && rows->generation() == generation;
    };
    if (!row.writable)
        co_return WriteOutcome{K::refused, QStringLiteral("%1 is not writable").arg(what)};
    if (!line_.accepts())
        co_return WriteOutcome{K::notWritten,
                               QStringLiteral("%1 not written: the line is not open").arg(what)};

    // A bit field keeps the register's other bits as they were last read.
    std::optional<uint16_t> current;
    if (row.type.kind == ValueKind::bitField) {
        if (!rows->lastRead(rowIndex).empty()) {
            current = rows->lastRead(rowIndex).front();
        } else {
            const PlannedRequest first = oneRowRequest(row, rowIndex);
            const uint64_t ticket = rows->readTicket();
            // Part of the write: it waits for the line as the write does, and Close lets it
            // go on the line with the write rather than drop it.
            QCoro::Task<ReadOutcome> reading = readOnce(unit, first, Turn::committed);
            const ReadOutcome read = co_await reading;
            if (!alive())
                co_return WriteOutcome{K::notWritten,
                                       QStringLiteral("%1 not written: the rows changed").arg(what)};
            noteHealth(id, read.result, read.exception);
            if (read.result != rcOk)
                co_return WriteOutcome{
                    K::notWritten,
                    QStringLiteral("%1 not written: its register could not be read first (%2)")
                        .arg(what, resultText(read.result, read.exception))};
            tellRowsRead(id, rows->storeAnswer(first, read.values, ticket));
            current = read.values.front();
        }
    }

    const EntryResult entry = encodeEntry(row, text, current);
    if (entry.status != EntryStatus::ok)
        co_return WriteOutcome{K::refused, QStringLiteral("%1: %2").arg(what, entry.message)};
    rows->setWritten(rowIndex, entry.registers);

    const bool coil = row.table == RegisterTable::coil;
    const auto count = uint16_t(entry.registers.size());
    const RequestShape shape =
        coil || count == 1 ? singleWriteShape() : multipleWriteShape(row.table, count);
    DeviceLink::Call turn = link_.hold(DeviceLink::Kind::committed, costMs(shape));
    const ResultCode given = co_await turn;
    const auto notWritten = [&](ResultCode result, uint8_t exception) {
        if (alive()) rows->dropWritten(rowIndex);
        return WriteOutcome{K::notWritten, QStringLiteral("%1 not written: %2")
                                               .arg(what, resultText(result, exception))};
    };
    if (given != rcOk) co_return notWritten(given, 0);

    const DeviceLink::Once once{requestTimes(line_.timing(), shape)};
    WriteDone done;
    if (coil) {
        QCoro::Task<WriteDone> writing = link_.writeSingleCoil(
            unit, row.address, entry.registers.front() != 0, DeviceLink::Kind::committed, once);
        done = co_await writing;
    } else if (count == 1) {
        QCoro::Task<WriteDone> writing = link_.writeSingleRegister(
            unit, row.address, entry.registers.front(), DeviceLink::Kind::committed, once);
        done = co_await writing;
    } else {
        QCoro::Task<WriteDone> writing = link_.writeMultipleRegisters(
            unit, row.address, bytesOf(entry.registers), DeviceLink::Kind::committed, once);
        done = co_await writing;
    }
    noteHealth(id, done.result, done.exception);
    const QString written = textWithUnit(row, decodeValue(row, entry.registers).text);
    const bool unanswered = done.sent && (done.result == rcTimeout || done.result == rcSocketError);
    if (done.result != rcOk && !unanswered) {
        WriteOutcome outcome = notWritten(done.result, done.exception);
        // A failed write does not say what the device holds: it is read again.
        if (done.result != rcCancelled && alive()) {
            const PlannedRequest back = oneRowRequest(row, rowIndex);
            const uint64_t ticket = rows->readTicket();
            QCoro::Task<ReadOutcome> reading = readOnce(unit, back, Turn::read);
            const ReadOutcome read = co_await reading;
            if (read.result == rcOk && alive())
                tellRowsRead(id, rows->storeAnswer(back, read.values, ticket));
        }
        co_return outcome;
    }
    if (unanswered) {
        // Sent, and no answer in time: the device may have done it all the same, its answer
        // late or lost. What it holds now says whether it did.
        ReadOutcome read;
        const PlannedRequest back = oneRowRequest(row, rowIndex);
        const uint64_t ticket = rows->readTicket();
        if (alive()) {
            QCoro::Task<ReadOutcome> reading = readOnce(unit, back, Turn::read);
            read = co_await reading;
        }
        if (!alive())
            read = ReadOutcome{};
        else
            noteHealth(id, read.result, read.exception);
        if (read.result != rcOk) {
            // The row shows what the device sent, not a value it may not hold.
            if (alive()) {
                if (read.result != rcCancelled) rows->markFailed(back, read.result, read.exception);
                rows->dropWritten(rowIndex);
            }
            co_return WriteOutcome{K::notConfirmed,
                                   QStringLiteral("%1: %2 not confirmed: %3, not read back (%4)")
                                       .arg(what, written, resultText(done.result, done.exception),
                                            resultText(read.result, read.exception))};
        }
        tellRowsRead(id, rows->storeAnswer(back, read.values, ticket));
        if (read.values != entry.registers) co_return notWritten(done.result, done.exception);
        co_return WriteOutcome{K::readBack,
                               QStringLiteral("%1: %2 written and read back").arg(what, written)};
    }

    if (!alive())
        co_return WriteOutcome{K::notReadBack,
                               QStringLiteral("%1: %2 written, not read back").arg(what, written)};
    const PlannedRequest back = oneRowRequest(row, rowIndex);
    const uint64_t ticket = rows->readTicket();
    QCoro::Task<ReadOutcome> reading = readOnce(unit, back, Turn::read);
    const ReadOutcome read = co_await reading;
    if (!alive())
        co_return WriteOutcome{K::notReadBack,
                               QStringLiteral("%1: %2 written, not read back").arg(what, written)};
    noteHealth(id, read.result, read.exception);
    if (read.result != rcOk) {
        if (read.result != rcCancelled) rows->markFailed(back, read.result, read.exception);
        co_return WriteOutcome{
            K::notReadBack, QStringLiteral("%1: %2 written, not read back (%3)")
                                .arg(what, written, resultText(read.result, read.exception))};
    }
    tellRowsRead(id, rows->storeAnswer(back, read.values, ticket));
    const DecodedValue now = decodeValue(row, read.values);
    const QString holds = textWithUnit(row, now.text);
    if (now.text != decodeValue(row, entry.registers).text)
        co_return WriteOutcome{K::differs, QStringLiteral("%1: %2 written, the device reads back %3")
                                               .arg(what, written, holds)};
    co_return WriteOutcome{K::readBack,
                           QStringLiteral("%1: %2 written and read back").arg(what, written)};
}

} // namespace tarvolin
