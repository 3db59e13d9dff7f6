#include "app/window/device_link.h"

#include "comm/answer_check.h"
#include "comm/clock.h"
#include "comm/frame_length.h"
#include "comm/function_codes.h"
#include "comm/requests.h"
#include "comm/result_codes.h"
#include "services/file_record.h"

#include <algorithm>
#include <cerrno>

#include <QCoreApplication>

namespace tarvolin {

namespace {

// Set on the link's thread while a transaction tried once runs: its frames end no transaction
// as far as the station's health goes. The download thread runs its own transactions, which
// keep their say.
thread_local bool runningOnce = false;
// Set when the transaction tried once that runs has sent its request: one that never reached
// the line (no connection) was surely not done, one sent and not answered perhaps was.
thread_local bool onceSent = false;

} // namespace

DeviceLink::DeviceLink(QObject* parent) : QObject(parent) {
    link_.setTrafficSink(&tap_);
}

DeviceLink::~DeviceLink() {
    shutdown();
    link_.setTrafficSink(nullptr);
}

void DeviceLink::Call::await_suspend(std::coroutine_handle<> waiting) {
    DeviceLink* owner = owner_;
    const bool committed = kind_ == Kind::committed;
    ++owner->waiting_;
    if (committed) ++owner->committedWaiting_;
    if (held_) {
        // After quitting nothing gets a place: it ends as a job posted then would.
        if (owner->shutDown_)
            owner->finish({this, waiting, rcCancelled, committed});
        else
            owner->held_.push_back({this, waiting, committed, costMs_});
        return;
    }
    const bool once = once_;
    if (once) ++owner->oncePending_;
    // A download that began while the job was queued has the line now: the job does nothing,
    // as the handler would have done had it asked a moment later. Committed work is reported
    // as not done.
    const ResultCode refused = committed ? rcTimeout : rcCancelled;
    owner->worker_.post(
        [owner, job = std::move(job_), refused] {
            return owner->link_.downloadBusy.load() ? refused : job(owner->link_);
        },
        [this, owner, waiting, committed, once](ResultCode result) {
            owner->finish({this, waiting, result, committed, once});
        },
        committed);
}

std::optional<int> DeviceLink::heldCostMs() const {
    if (held_.empty()) return std::nullopt;
    return held_.front().costMs;
}

void DeviceLink::releaseHeld() {
    if (held_.empty()) return;
    const Held h = held_.front();
    held_.pop_front();
    finish({h.call, h.waiting, rcOk, h.committed});
}

void DeviceLink::endHeld(const std::function<std::optional<ResultCode>(bool committed)>& ends) {
    std::deque<Held> kept;
    for (const Held& h : held_) {
        if (const std::optional<ResultCode> result = ends(h.committed))
            finish({h.call, h.waiting, *result, h.committed});
        else
            kept.push_back(h);
    }
    held_ = std::move(kept);
}

void DeviceLink::setTimes(const ProtocolTimes& times) {
    lineTimes_ = times;
    rtuAnswerMs_.store(times.rtuAnswerMs);
    tcpAnswerMs_.store(times.tcpAnswerMs);
    link_.setTimes(times);
}

void DeviceLink::Tap::record(const TrafficEvent& event) {
    DeviceLink& o = owner_;
    // The engine keeps an RTU line deaf, after a try that timed out, until the answer
    // time-out has passed once more after that try's; a retry of the same transaction carries
    // the deaf time on from its own try, and the next transaction waits it out before it
    // sends. Taken from the moment the answer's result is known, which is no earlier than its
    // try's receive began: the window so worked out ends no sooner than the engine's. Modbus
    // TCP tells late answers by their transaction identifier and keeps none.
    if (event.direction == TrafficEvent::Direction::answer && event.framing == Framing::rtu) {
        const uint64_t answerMs =
            o.link_.rtuOverTcp() ? o.tcpAnswerMs_.load() : o.rtuAnswerMs_.load();
        const uint64_t now = tickUs();
        const uint64_t until = o.lateAnswersUntilUs_.load();
        if (event.result == rcTimeout || (event.attempt > 0 && now < until))
            o.lateAnswersUntilUs_.store(std::max(until, now + 2 * answerMs * 1000));
    }
    if (runningOnce && event.direction == TrafficEvent::Direction::request) onceSent = true;
    TrafficSink* const sink = o.sink_.load();
    if (!sink) return;
    if (!runningOnce || !event.lastOfTransaction) {
        sink->record(event);
        return;
    }
    TrafficEvent own = event;
    own.lastOfTransaction = false;
    sink->record(own);
}

DeviceLink::Job DeviceLink::onceJob(RequestFrame request, Once once, std::vector<uint8_t>& data,
                                    uint8_t& exception, bool* sent) {
    const ProtocolTimes line = lineTimes_;
    return [this, request, once, line, &data, &exception, sent](ModbusLink& link) {
        // Refused before anything is sent, as the engine refuses it.
        if (request.length < 2) return rcWrongResponse;
        const uint8_t unit = request.bytes[0];
        const uint8_t function = request.bytes[1];
        rtuAnswerMs_.store(once.times.rtuAnswerMs);
        tcpAnswerMs_.store(once.times.tcpAnswerMs);
        link.setTimes(once.times);
        std::vector<uint8_t> answer;
        runningOnce = true;
        onceSent = false;
        ResultCode result = link.exchange(request, answer, ModbusLink::Exchange::probe);
        runningOnce = false;
        if (sent) *sent = onceSent;
        link.setTimes(line);
        rtuAnswerMs_.store(line.rtuAnswerMs);
        tcpAnswerMs_.store(line.tcpAnswerMs);
        if (result != rcOk && result != rcException && result != rcBusy) return result;
        const std::span<const uint8_t> pdu =
            pduOfAnswer(unit, function, answer, link.tcpMode() ? Framing::tcp : Framing::rtu);
        if (pdu.size() < 2) return rcWrongResponse;
        if (result != rcOk) {
            exception = pdu[1];
            return result;
        }
        const std::span<const uint8_t> rest = pdu.subspan(2);
        result = checkAnswer(request.asked, pdu[1], rest);
        if (result == rcOk) {
            // Registers and bits follow their byte count; an echo is all of the PDU's rest.
            const bool counted = request.asked.kind == AnswerAsked::Kind::registers ||
                                 request.asked.kind == AnswerAsked::Kind::bits;
            data.assign(counted ? rest.begin() : pdu.begin() + 1, rest.end());
        }
        return result;
    };
}

DeviceLink::Call DeviceLink::onceCall(Job job, Kind kind) {
    return Call(this, std::move(job), kind, true);
}

// Each transaction's job writes into the awaiting coroutine's frame: the coroutine waits for
// the result before it looks at its data again, and a job dropped unrun never touches it.
QCoro::Task<RegistersRead> DeviceLink::readRegisters(int unit, uint16_t start, uint16_t quantity,
                                                     Kind kind) {
    RegistersRead read;
    std::array<uint8_t, 253> buffer{};
    uint16_t received = 0;
    Call call(
        this,
        [&buffer, &received, unit, start, quantity](ModbusLink& link) {
            return link.readInputRegisters(static_cast<uint8_t>(unit), fcReadInputRegisters, start,
                                           buffer.data(), quantity,
                                           static_cast<uint16_t>(2 * quantity), &received);
        },
        kind);
    read.result = co_await call;
    if (read.result == rcOk)
        read.registers.assign(buffer.begin(),
                              buffer.begin() + std::min<std::size_t>(received, buffer.size()));
    co_return read;
}

QCoro::Task<ResultCode> DeviceLink::writeRegisters(int unit, uint16_t start,
                                                   std::vector<uint8_t> data, Kind kind) {
    Call call(
        this,
        [data = std::move(data), unit, start](ModbusLink& link) {
            return link.writeRegisters(static_cast<uint8_t>(unit), fcWriteMultipleRegisters, start,
                                       data.data(), static_cast<uint16_t>(data.size() / 2),
                                       static_cast<uint16_t>(data.size()));
        },
        kind);
    co_return co_await call;
}

QCoro::Task<FileRecordRead> DeviceLink::readFileRecord(int unit, uint16_t file, uint16_t record,
                                                       uint16_t words) {
    FileRecordRead read;
    Call call(
        this,
        [&read, unit, file, record, words](ModbusLink& link) {
            return link.readFileRecord(static_cast<uint8_t>(unit), fcReadFileRecord,
                                       kReferenceType, file, record, read.buffer.data(), words,
                                       &read.byteCount);
        },
        Kind::read);
    read.result = co_await call;
    co_return read;
}

QCoro::Task<ResultCode> DeviceLink::writeFileRecord(int unit, uint16_t file, uint16_t record,
                                                    std::vector<uint8_t> data,
                                                    uint16_t recordLength, Kind kind) {
    Call call(
        this,
        [data = std::move(data), unit, file, record, recordLength](ModbusLink& link) {
            return link.writeFileRecord(static_cast<uint8_t>(unit), fcWriteFileRecord,
                                        kReferenceType, file, record, data.data(), recordLength,
                                        static_cast<uint16_t>(data.size()));
        },
        kind);
    co_return co_await call;
}

QCoro::Task<BitsRead> DeviceLink::readBits(int unit, uint8_t functionCode, uint16_t start,
                                           uint16_t count, Kind kind, std::optional<Once> once) {
    BitsRead read;
    std::vector<uint8_t> data;
    if (once) {
        Call call = onceCall(onceJob(buildReadBits(uint8_t(unit), functionCode, start, count),
                                     *once, data, read.exception),
                             kind);
        read.result = co_await call;
    } else {
        data.resize(packedBitBytes(count));
        Call call(
            this,
            [&data, unit, functionCode, start, count](ModbusLink& link) {
                return link.readBits(uint8_t(unit), functionCode, start, count, data.data());
            },
            kind);
        read.result = co_await call;
    }
    if (read.result == rcOk) read.packed = std::move(data);
    co_return read;
}

QCoro::Task<RegistersRead> DeviceLink::readRegisters(int unit, uint8_t functionCode,
                                                     uint16_t start, uint16_t quantity, Kind kind,
                                                     std::optional<Once> once) {
    RegistersRead read;
    std::vector<uint8_t> data;
    if (once) {
        Call call = onceCall(
            onceJob(buildReadRegisters(uint8_t(unit), functionCode, start, quantity), *once, data,
                    read.exception),
            kind);
        read.result = co_await call;
    } else {
        data.resize(std::size_t(2) * quantity);
        Call call(
            this,
            [&data, unit, functionCode, start, quantity](ModbusLink& link) {
                return link.readRegisters(uint8_t(unit), functionCode, start, quantity,
                                          data.data());
            },
            kind);
        read.result = co_await call;
    }
    if (read.result == rcOk) read.registers = std::move(data);
    co_return read;
}

QCoro::Task<WriteDone> DeviceLink::writeSingleCoil(int unit, uint16_t address, bool on, Kind kind,
                                                   std::optional<Once> once) {
    WriteDone done;
    std::vector<uint8_t> echo;
    if (once) {
        Call call = onceCall(
            onceJob(buildWriteSingleCoil(uint8_t(unit), address, on), *once, echo, done.exception,
                    &done.sent),
            kind);
        done.result = co_await call;
    } else {
        Call call(
            this,
            [unit, address, on](ModbusLink& link) {
                return link.writeSingleCoil(uint8_t(unit), address, on);
            },
            kind);
        done.result = co_await call;
    }
    co_return done;
}

QCoro::Task<WriteDone> DeviceLink::writeSingleRegister(int unit, uint16_t address, uint16_t value,
                                                       Kind kind, std::optional<Once> once) {
    WriteDone done;
    std::vector<uint8_t> echo;
    if (once) {
        Call call = onceCall(onceJob(buildWriteSingleRegister(uint8_t(unit), address, value),
                                     *once, echo, done.exception, &done.sent),
                             kind);
        done.result = co_await call;
    } else {
        Call call(
            this,
            [unit, address, value](ModbusLink& link) {
                return link.writeSingleRegister(uint8_t(unit), address, value);
            },
            kind);
        done.result = co_await call;
    }
    co_return done;
}

QCoro::Task<WriteDone> DeviceLink::writeMultipleCoils(int unit, uint16_t start, uint16_t count,
                                                      std::vector<uint8_t> packed, Kind kind,
                                                      std::optional<Once> once) {
    WriteDone done;
    std::vector<uint8_t> echo;
    // Fewer bytes than the coils take are refused as the engine refuses a missing buffer.
    if (packed.size() < packedBitBytes(count)) {
        done.result = rcWrongResponse;
        co_return done;
    }
    if (once) {
        Call call = onceCall(
            onceJob(buildWriteMultipleCoils(uint8_t(unit), start, count, packed.data()), *once,
                    echo, done.exception, &done.sent),
            kind);
        done.result = co_await call;
    } else {
        Call call(
            this,
            [packed = std::move(packed), unit, start, count](ModbusLink& link) {
                return link.writeMultipleCoils(uint8_t(unit), start, count, packed.data());
            },
            kind);
        done.result = co_await call;
    }
    co_return done;
}

QCoro::Task<WriteDone> DeviceLink::writeMultipleRegisters(int unit, uint16_t start,
                                                          std::vector<uint8_t> data, Kind kind,
                                                          std::optional<Once> once) {
    WriteDone done;
    if (!once) {
        QCoro::Task<ResultCode> write = writeRegisters(unit, start, std::move(data), kind);
        done.result = co_await write;
        co_return done;
    }
    std::vector<uint8_t> echo;
    Call call = onceCall(
        onceJob(buildWriteRegisters(uint8_t(unit), fcWriteMultipleRegisters, start, data.data(),
                                    uint16_t(data.size() / 2), uint16_t(data.size())),
                *once, echo, done.exception, &done.sent),
        kind);
    done.result = co_await call;
    co_return done;
}

QCoro::Task<RegistersRead> DeviceLink::readWriteRegisters(int unit, uint16_t readStart,
                                                          uint16_t readQuantity,
                                                          uint16_t writeStart,
                                                          std::vector<uint8_t> writeData,
                                                          Kind kind) {
    RegistersRead read;
    std::vector<uint8_t> data(std::size_t(2) * readQuantity);
    Call call(
        this,
        [&data, writeData = std::move(writeData), unit, readStart, readQuantity,
         writeStart](ModbusLink& link) {
            return link.readWriteRegisters(uint8_t(unit), readStart, readQuantity, data.data(),
                                           writeStart, uint16_t(writeData.size() / 2),
                                           writeData.data());
        },
        kind);
    read.result = co_await call;
    if (read.result == rcOk) read.registers = std::move(data);
    co_return read;
}

QCoro::Task<ServerIdRead> DeviceLink::reportServerId(int unit) {
    ServerIdRead read;
    Call call(
        this, [&read, unit](ModbusLink& link) { return link.reportServerId(uint8_t(unit), read.id); },
        Kind::read);
    read.result = co_await call;
    co_return read;
}

QCoro::Task<IdentificationRead> DeviceLink::readDeviceIdentification(int unit, DeviceIdRead code,
                                                                     uint8_t objectId) {
    IdentificationRead read;
    Call call(
        this,
        [&read, unit, code, objectId](ModbusLink& link) {
            return link.readDeviceIdentification(uint8_t(unit), code, objectId, read.identity);
        },
        Kind::read);
    read.result = co_await call;
    co_return read;
}

QCoro::Task<OpenResult> DeviceLink::open(LineChoice line) {
    // The engine's opens answer 1 (open), 0 (failed) or, for a connect, the cancel's number;
    // only here does that number become the outcome. A job dropped unrun leaves `cancelled`.
    OpenResult result;
    Call call(
        this,
        [&result, line = std::move(line)](ModbusLink& link) {
            int opened;
            if (line.tcp) {
                opened = line.rtuFrames ? link.rtuOverTcpConnect(line.address.c_str())
                                        : link.tcpConnect(line.address.c_str());
            } else {
                errno = 0;
                opened = link.serialOpen(line.address.c_str(), line.baud, line.parity);
                if (opened != 1) {
                    result.error = errno;
                    result.speed = link.serialLineSpeedFailure();
                    link.close();
                }
            }
            result.outcome = opened == 1                           ? OpenOutcome::opened
                             : opened == resultNumber(rcCancelled) ? OpenOutcome::cancelled
                                                                   : OpenOutcome::failed;
            return rcOk;
        },
        Kind::read);
    co_await call;
    co_return result;
}

void DeviceLink::finish(Finished finished) {
    bool post;
    {
        std::lock_guard lock(finishedMutex_);
        post = finished_.empty();
        finished_.push_back(finished);
    }
    // A queued call made by name: Qt makes its event inside QtCore, and the result itself
    // crosses over under finishedMutex_, where ThreadSanitizer sees the hand-over too.
    if (post) QMetaObject::invokeMethod(this, "takeResult", Qt::QueuedConnection);
}

// The results are taken on the window's thread, one an event, in the order the transactions
// ended, which is the order they were asked.
void DeviceLink::takeResult() {
    Finished f;
    bool more;
    {
        std::lock_guard lock(finishedMutex_);
        if (finished_.empty()) return;
        f = finished_.front();
        finished_.pop_front();
        more = !finished_.empty();
    }
    if (more) QMetaObject::invokeMethod(this, "takeResult", Qt::QueuedConnection);
    f.call->result_ = f.result;
    --waiting_;
    if (f.committed) --committedWaiting_;
    if (f.once) --oncePending_;
    f.waiting.resume();
    if (f.committed) emit committedDone();
    emit resultTaken();
}

void DeviceLink::closeLink() {
    endHeld([](bool) { return std::optional(rcCancelled); });
    worker_.dropQueued();
    link_.cancel();
    // Takes the transaction lock: the transaction in flight has seen the cancel by now, or
    // sees it within a look of its wait, and returns.
    link_.close();
}

void DeviceLink::dropLostLink() {
    endHeld([](bool committed) { return std::optional(committed ? rcTimeout : rcCancelled); });
    worker_.dropQueued(rcTimeout);
    link_.cancel();
    link_.close();
}

void DeviceLink::dropReads() {
    endHeld([](bool committed) {
        return committed ? std::nullopt : std::optional(rcCancelled);
    });
    worker_.dropReads();
}

void DeviceLink::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    endHeld([](bool) { return std::optional(rcCancelled); });
    worker_.dropQueued();
    link_.cancel();
    worker_.stop();
    link_.close();
    // A coroutine resumed here may ask for another transaction; it is refused at once.
    while (waiting_ > 0) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace tarvolin
