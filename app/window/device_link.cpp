#include "app/window/device_link.h"

#include "comm/function_codes.h"
#include "comm/result_codes.h"
#include "services/file_record.h"

#include <algorithm>
#include <cerrno>

#include <QCoreApplication>

namespace tarvolin {

DeviceLink::DeviceLink(QObject* parent) : QObject(parent) {}

DeviceLink::~DeviceLink() {
    shutdown();
}

void DeviceLink::Call::await_suspend(std::coroutine_handle<> waiting) {
    DeviceLink* owner = owner_;
    const bool committed = kind_ == Kind::committed;
    ++owner->waiting_;
    if (committed) ++owner->committedWaiting_;
    // A download that began while the job was queued has the line now: the job does nothing,
    // as the handler would have done had it asked a moment later. Committed work is reported
    // as not done.
    const ResultCode refused = committed ? rcTimeout : rcCancelled;
    owner->worker_.post(
        [owner, job = std::move(job_), refused] {
            return owner->link_.downloadBusy.load() ? refused : job(owner->link_);
        },
        [this, owner, waiting, committed](ResultCode result) {
            owner->finish({this, waiting, result, committed});
        },
        committed);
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
    f.waiting.resume();
    if (f.committed) emit committedDone();
}

void DeviceLink::closeLink() {
    worker_.dropQueued();
    link_.cancel();
    // Takes the transaction lock: the transaction in flight has seen the cancel by now, or
    // sees it within a look of its wait, and returns.
    link_.close();
}

void DeviceLink::dropLostLink() {
    worker_.dropQueued(rcTimeout);
    link_.cancel();
    link_.close();
}

void DeviceLink::dropReads() {
    worker_.dropReads();
}

void DeviceLink::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    worker_.dropQueued();
    link_.cancel();
    worker_.stop();
    link_.close();
    // A coroutine resumed here may ask for another transaction; it is refused at once.
    while (waiting_ > 0) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace tarvolin
