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
//
// The transactions for devices other than the station (the register workbench's) may also be
// tried once, with answer time-outs of their own (`Once`): a request that must be over by a
// known time, so that it never makes the station's next tick late. And such work may wait for
// its turn (hold): counted as a transaction from the moment it is asked for, it goes on the
// line when the window gives it its place (releaseHeld) where there is room for it.
#pragma once

#include "comm/identification.h"
#include "comm/link.h"
#include "comm/link_worker.h"
#include "comm/protocol_times.h"
#include "comm/traffic.h"

#include <QObject>
#include <qcorotask.h>

#include <array>
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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

// A read's result and, on rcOk, the register bytes as they came (high byte first). A
// transaction tried once (DeviceLink::Once) also learns the code of an exception answer.
struct RegistersRead {
    ResultCode result = rcCancelled;
    std::vector<uint8_t> registers;
    uint8_t exception = 0; // rcException or rcBusy tried once: the exception code; else 0
};

// Read Coils or Read Discrete Inputs: on rcOk the bits packed eight to a byte, bit i of the
// read in bit i % 8 of byte i / 8.
struct BitsRead {
    ResultCode result = rcCancelled;
    std::vector<uint8_t> packed;
    uint8_t exception = 0;
};

// A write's result; tried once, also the code of an exception answer, and whether the request
// went on the line: a write that was sent and not answered may have been done all the same.
struct WriteDone {
    ResultCode result = rcCancelled;
    uint8_t exception = 0;
    bool sent = false;
};

struct ServerIdRead {
    ResultCode result = rcCancelled;
    ServerId id;
};

struct IdentificationRead {
    ResultCode result = rcCancelled;
    DeviceIdentity identity;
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

    // A transaction tried once, with these time-outs in place of the line's for its one send,
    // its answer judged as the engine judges its typed transactions' (answer_check.h). It does
    // not wait out a late answer to a transaction before it (the engine's probe): the window
    // starts one only when no late answer can still come (lateAnswersUntilUs()).
    struct Once {
        ProtocolTimes times;
    };

    // Awaitable: runs the job on the link's thread, resumes the awaiting coroutine on the
    // thread of this object with the job's result: rcCancelled when the job was dropped by
    // Close or quitting; a read also when it found a download holding the line at its turn,
    // committed work then gets a time-out (-1): it was not done.
    class Call {
    public:
        Call(DeviceLink* owner, Job job, Kind kind, bool once = false)
            : owner_(owner), job_(std::move(job)), kind_(kind), once_(once) {}
        // A place on the line, given by releaseHeld(): no job of its own.
        Call(DeviceLink* owner, Kind kind, int costMs)
            : owner_(owner), kind_(kind), held_(true), costMs_(costMs) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting);
        ResultCode await_resume() const noexcept { return result_; }

        friend class DeviceLink;

    private:
        DeviceLink* owner_;
        Job job_;
        Kind kind_;
        bool once_ = false;
        bool held_ = false;
        int costMs_ = 0;
        ResultCode result_ = rcCancelled;
    };
    // Any other job, as a read: the transactions below are the program's; this serves a
    // measurement of the hop itself.
    Call call(Job job) { return Call(this, std::move(job), Kind::read); }

    // Awaitable: waits for its place on the line, which the window gives with releaseHeld()
    // where there is room for `costMs` milliseconds of line time. From now on it counts as a
    // transaction of its kind (busy(), committedPending(): Close waits for committed work that
    // waits so). rcOk: the place is given, and the awaiting coroutine hands its transaction
    // over at once. Otherwise it ends as a queued transaction would: rcCancelled by Close (a
    // read; committed work by a second Close) or quitting, -1 for committed work when the
    // connection is lost.
    Call hold(Kind kind, int costMs) { return Call(this, kind, costMs); }
    // The line time the first of those waiting asks for; none waits.
    std::optional<int> heldCostMs() const;
    int heldCount() const { return int(held_.size()); }
    // Gives the first of those waiting its place.
    void releaseHeld();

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

    // ---- The rest of Modbus, for devices other than the station -----------------------------
    // As the engine runs them (up to three sends, the line's time-outs), or tried once
    // (`once`). Quantities the protocol does not allow are refused before anything is sent
    // (-6).
    //
    // Function code 1 (coils) or 2 (discrete inputs): `count` bits from `start`.
    QCoro::Task<BitsRead> readBits(int unit, uint8_t functionCode, uint16_t start,
                                   uint16_t count, Kind kind = Kind::read,
                                   std::optional<Once> once = std::nullopt);
    // Function code 3 (holding) or 4 (input): `quantity` registers from `start`.
    QCoro::Task<RegistersRead> readRegisters(int unit, uint8_t functionCode, uint16_t start,
                                             uint16_t quantity, Kind kind = Kind::read,
                                             std::optional<Once> once = std::nullopt);
    // Function code 5. The answer repeats address and value.
    QCoro::Task<WriteDone> writeSingleCoil(int unit, uint16_t address, bool on, Kind kind,
                                           std::optional<Once> once = std::nullopt);
    // Function code 6. The answer repeats address and value.
    QCoro::Task<WriteDone> writeSingleRegister(int unit, uint16_t address, uint16_t value,
                                               Kind kind, std::optional<Once> once = std::nullopt);
    // Function code 15: `count` coils from `start`, packed as readBits gives them.
    QCoro::Task<WriteDone> writeMultipleCoils(int unit, uint16_t start, uint16_t count,
                                              std::vector<uint8_t> packed, Kind kind,
                                              std::optional<Once> once = std::nullopt);
    // Function code 16 from `start`: the register bytes, high byte first.
    QCoro::Task<WriteDone> writeMultipleRegisters(int unit, uint16_t start,
                                                  std::vector<uint8_t> data, Kind kind,
                                                  std::optional<Once> once = std::nullopt);
    // Function code 23: writes the register bytes from `writeStart`, then reads
    // `readQuantity` registers from `readStart`, in one transaction.
    QCoro::Task<RegistersRead> readWriteRegisters(int unit, uint16_t readStart,
                                                  uint16_t readQuantity, uint16_t writeStart,
                                                  std::vector<uint8_t> writeData, Kind kind);
    // Function code 17.
    QCoro::Task<ServerIdRead> reportServerId(int unit);
    // Function code 43, MEI type 14: the objects of `code` from `objectId` on; more may follow
    // (identity.moreFollows, from identity.nextObject).
    QCoro::Task<IdentificationRead> readDeviceIdentification(int unit, DeviceIdRead code,
                                                             uint8_t objectId = 0);

    // ---- Time-outs and late answers -----------------------------------------------------------
    // The line's time-outs (ModbusLink::setTimes), which a transaction tried once puts back
    // after its send. Set them here rather than on the link while transactions run.
    void setTimes(const ProtocolTimes& times);
    const ProtocolTimes& lineTimes() const { return lineTimes_; }
    // Until when (steady clock, tickUs) an answer to a try that timed out may still arrive on
    // an RTU line, worked out from every answer the link took (the download's included) as the
    // engine keeps its late-answer guard, a little longer rather than shorter. Any thread.
    uint64_t lateAnswersUntilUs() const { return lateAnswersUntilUs_.load(); }
    // The sink that hears every frame (the window's traffic store); nullptr for none. The
    // link's sink itself is this object's, which also follows the late answers; frames of
    // transactions tried once reach it as ending no transaction (lastOfTransaction false), so
    // that a device of the register workbench that does not answer, having a health of its
    // own, never makes the station's health "not answering".
    void setTrafficSink(TrafficSink* sink) { sink_.store(sink); }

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

    // Transactions queued, running or whose result has not yet been taken; those that wait
    // for their turn (hold) included.
    bool busy() const { return waiting_ > 0; }
    // Of those, the ones handed to the link's thread: queued, running, or done and not yet
    // taken.
    bool handedOver() const { return waiting_ > int(held_.size()); }
    // Of those, the committed ones.
    int committedPending() const { return committedWaiting_; }
    // Transactions tried once (with their own time-outs) handed over and not yet taken.
    int oncePending() const { return oncePending_; }

signals:
    // A committed call's result has been taken (its handler has gone on with it).
    void committedDone();
    // A call's result has been taken, whatever its kind.
    void resultTaken();

private slots:
    void takeResult();

private:
    // A call's result, on its way from the thread that ended the call to the window's.
    struct Finished {
        Call* call = nullptr;
        std::coroutine_handle<> waiting;
        ResultCode result = rcCancelled;
        bool committed = false;
        bool once = false;
    };
    // Any thread.
    void finish(Finished finished);
    // Ends the held calls that `ends` picks, each with the result it gives.
    void endHeld(const std::function<std::optional<ResultCode>(bool committed)>& ends);
    // The job of a transaction tried once: its own time-outs for the one send, the line's
    // again after it; the answer's data after the byte count (or the echo) into `data`, and
    // into `sent` (if given) whether the request went on the line.
    Job onceJob(RequestFrame request, Once once, std::vector<uint8_t>& data, uint8_t& exception,
                bool* sent = nullptr);
    // Posts a job tried once; counted in oncePending().
    Call onceCall(Job job, Kind kind);

    // The link's sink: follows the late answers and passes every frame on.
    class Tap : public TrafficSink {
    public:
        explicit Tap(DeviceLink& owner) : owner_(owner) {}
        void record(const TrafficEvent& event) override;

    private:
        DeviceLink& owner_;
    };
    friend class Tap;

    struct Held {
        Call* call = nullptr;
        std::coroutine_handle<> waiting;
        bool committed = false;
        int costMs = 0;
    };

    std::mutex finishedMutex_;
    std::deque<Finished> finished_;
    ModbusLink link_;
    LinkWorker worker_;
    Tap tap_{*this};
    std::atomic<TrafficSink*> sink_{nullptr};
    // The answer time-outs in effect, for the late-answer window: the line's, or those of the
    // transaction tried once that runs.
    std::atomic<uint32_t> rtuAnswerMs_{rtuTimeoutMs};
    std::atomic<uint32_t> tcpAnswerMs_{tcpTimeoutMs};
    std::atomic<uint64_t> lateAnswersUntilUs_{0};
    ProtocolTimes lineTimes_;  // window's thread only
    std::deque<Held> held_;    // window's thread only
    int waiting_ = 0;          // window's thread only
    int committedWaiting_ = 0; // window's thread only
    int oncePending_ = 0;      // window's thread only
    bool shutDown_ = false;
};

} // namespace tarvolin
