// How the window talks to the device without waiting for it. The link and its thread live
// here: a handler awaits one transaction at a time and, being a coroutine, is resumed on the
// window's thread with its result once the device has answered (or the wait has ended). The
// transactions run one at a time, in the order they were asked.
//
//   QCoro::Task<> TMainForm::BtUpdateClick() {
//       QCoro::Task<ResultCode> write = deviceLink->writeRegisters(
//           unit, kUpdateRegister, bytes, DeviceLink::Kind::committed);
//       const ResultCode rc = co_await write;
//       if (rc == rcCancelled) co_return;
//       if (rc != rcOk) debugLog(writeErrorText(rc));
//   }
//
// Each transaction of the engine has its awaitable here, with its data and its result code;
// call() and commit() run any other job on the link's thread.
#pragma once

#include "comm/link.h"
#include "comm/link_worker.h"

#include <QObject>
#include <qcorotask.h>

#include <array>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tarvolin {

// A line to open: a serial port with its settings, a Modbus TCP connection, or RTU frames over
// a TCP connection to a serial device server. Open keeps it, so that a lost connection can be
// made again.
struct LineChoice {
    bool tcp = false;       // a network connection (Modbus TCP, or RTU over TCP)
    bool rtuFrames = false; // over TCP: RTU frames to a serial device server
    std::string address;    // TCP: "a.b.c.d[:port]"; serial: the port's path
    uint32_t baud = 0;
    uint8_t parity = 0;
};

// How an open ended. A failed serial open leaves errno's value and whether the line speed was
// the reason, for the message that says why.
enum class OpenOutcome { opened, failed, cancelled };
struct OpenResult {
    OpenOutcome outcome = OpenOutcome::cancelled;
    int error = 0;
    LineSpeedFailure speed;
};

// A read's result and, on rcOk, the register bytes as they came (high byte first).
struct RegistersRead {
    ResultCode result = rcCancelled;
    std::vector<uint8_t> registers;
};

// A Read File Record's result and what it filled: [0] sub-response length, [1] reference
// type, [2..] record data; byteCount = 2 + record data bytes.
struct FileRecordRead {
    ResultCode result = rcCancelled;
    std::array<uint8_t, 255> buffer{};
    uint16_t byteCount = 0;
};

class DeviceLink : public QObject {
    Q_OBJECT
public:
    using Job = std::function<ResultCode(ModbusLink&)>;

    explicit DeviceLink(QObject* parent = nullptr);
    // shutdown()
    ~DeviceLink() override;

    ModbusLink& link() { return link_; }
    const ModbusLink& link() const { return link_; }

    // What a call carries: a read the window makes by itself (a poll, a channel read), which
    // Close drops, or work the user has committed to the device (a typed value, a command),
    // which Close sends before it closes the line.
    enum class Kind { read, committed };

    // Awaitable: runs the job on the link's thread, resumes the awaiting coroutine on the
    // thread of this object with the job's result: rcCancelled when the job was dropped by
    // Close or quitting; a read also when it found a download holding the line at its turn,
    // committed work then gets a time-out (-1): it was not done.
    class Call {
    public:
        Call(DeviceLink* owner, Job job, Kind kind)
            : owner_(owner), job_(std::move(job)), kind_(kind) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting);
        ResultCode await_resume() const noexcept { return result_; }

        friend class DeviceLink;

    private:
        DeviceLink* owner_;
        Job job_;
        Kind kind_;
        ResultCode result_ = rcCancelled;
    };
    // Any other job, as a read: the transactions below are the program's; this serves a
    // measurement of the hop itself.
    Call call(Job job) { return Call(this, std::move(job), Kind::read); }

    // ---- The transactions, one awaitable each ----------------------------------------------
    // Function code 4: `quantity` registers from `start` of the unit.
    QCoro::Task<RegistersRead> readRegisters(int unit, uint16_t start, uint16_t quantity,
                                             Kind kind = Kind::read);
    // Function code 16: the register bytes (high byte first, two per register) from `start`.
    QCoro::Task<ResultCode> writeRegisters(int unit, uint16_t start, std::vector<uint8_t> data,
                                           Kind kind);
    // Function code 20: `words` registers of record `record` of file `file` (reference type 6).
    QCoro::Task<FileRecordRead> readFileRecord(int unit, uint16_t file, uint16_t record,
                                               uint16_t words);
    // Function code 21: the record's bytes; recordLength is the record length the request
    // announces in registers.
    QCoro::Task<ResultCode> writeFileRecord(int unit, uint16_t file, uint16_t record,
                                            std::vector<uint8_t> data, uint16_t recordLength,
                                            Kind kind);
    // Opens the line on the link's thread; Close ends a connect that is not answered.
    QCoro::Task<OpenResult> open(LineChoice line);

    // Ends the link's traffic now: every queued transaction is dropped, the one in flight is
    // cancelled, and the transport is closed. Those waiting are resumed with rcCancelled once
    // the window's thread gets back to its event loop. The window does not wait for the device.
    void closeLink();
    // The connection is gone: queued reads are dropped, committed work that has not started is
    // reported not done (a time-out, -1), the one in flight is cancelled, and the transport is
    // closed.
    void dropLostLink();
    // The first half of a Close that keeps what the user committed: the queued reads are
    // dropped, the committed work stays queued and goes on the line in order.
    void dropReads();
    // closeLink(), then ends the link's thread and resumes every coroutine still waiting,
    // before returning. Nothing can be handed over afterwards (a call gets rcCancelled).
    void shutdown();

    // Transactions queued, running or whose result has not yet been taken.
    bool busy() const { return waiting_ > 0; }
    // Of those, the committed ones.
    int committedPending() const { return committedWaiting_; }

signals:
    // A committed call's result has been taken (its handler has gone on with it).
    void committedDone();

private slots:
    void takeResult();

private:
    // A call's result, on its way from the thread that ended the call to the window's.
    struct Finished {
        Call* call = nullptr;
        std::coroutine_handle<> waiting;
        ResultCode result = rcCancelled;
        bool committed = false;
    };
    // Any thread.
    void finish(Finished finished);

    std::mutex finishedMutex_;
    std::deque<Finished> finished_;
    ModbusLink link_;
    LinkWorker worker_;
    int waiting_ = 0;          // window's thread only
    int committedWaiting_ = 0; // window's thread only
    bool shutDown_ = false;
};

} // namespace tarvolin
