// One connection to the device and everything it has: the one transport its last open made
// (the RTU line over a serial port, the Modbus TCP connection, or the RTU line over a TCP
// connection to a serial device server), the transaction lock, downloadBusy and the canceller.
// The master transactions are its member functions: the four of the station's program and the
// rest of Modbus for other devices. Nothing in the engine is global: a process may hold as many
// links as it likes.
//
// The transport is made by an open and dropped by close(), both under the lock. What the window
// reads without the lock (which kind of transport is open, whether its device has gone, the
// port's descriptor and rate, the counters) is kept beside it in atomics, so that the window
// never waits for a transaction in flight and never touches the transport itself.
//
// Every transaction returns a result code (result_codes.h); only time-outs and CRC errors are
// tried again, three sends at most. A transaction holds the link's lock from its first send to
// its result, so two threads (the link's own and the download thread) never share the line.
// A positive answer that does not carry what was asked (answer_check.h) is a wrong response,
// -6, on both transports, and so is a request the Modbus Application Protocol does not allow,
// which is refused before anything is sent (requests.h). Buffers and byte counts are written
// only on result 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "byte_stream.h"
#include "cancel.h"
#include "identification.h"
#include "requests.h"
#include "result_codes.h"
#include "rtu.h"
#include "serial_port.h"
#include "tcp_client.h"
#include "traffic.h"
#include "transport.h"

namespace tarvolin {

constexpr int maxAttempts = 3;

class ModbusLink {
public:
    ModbusLink();
    ~ModbusLink();
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    // ---- Opening and closing (any thread; each waits for a transaction in flight) ----------
    // Each open closes and drops the transport open before, unless serialOpen finds its own
    // serial port open already: that one stays, and the result is 1.
    //
    // Opens the serial port and makes an RTU line over it the link's transport: 1, or 0 with
    // errno set and serialLineSpeedFailure() telling whether the line speed was the reason. A
    // failure after the port was opened leaves it open: the caller closes the link.
    int serialOpen(const char* path, uint32_t baud, uint8_t parityIndex);
    LineSpeedFailure serialLineSpeedFailure() const;
    // Connects to "a.b.c.d[:port]" and makes the Modbus TCP connection the link's transport: 1
    // when connected, 0 when refused or not answered in 5 s, rcCancelled when cancel() ended
    // the attempt.
    int tcpConnect(const char* address);
    // Connects to "a.b.c.d[:port]" (a serial device server) and makes an RTU line over that
    // connection the link's transport: the frames and CRC of the serial line, the timing of
    // RtuCarrier::tcp. Results as tcpConnect.
    int rtuOverTcpConnect(const char* address);
    // Makes an RTU line over the open stream given the link's transport, as serialOpen and
    // rtuOverTcpConnect do over theirs: for a stream of the caller's own, such as a test's
    // script. The stream's carrier decides the timing and what rtuOverTcp() says.
    void rtuOpen(std::unique_ptr<ByteStream> stream);
    // Closes and drops the transport. Waits after this run their course again.
    void close();
    // The test before sending: a serial port is open or a TCP connection was made. Read
    // without the lock.
    bool connectionOpen() const { return kind_.load() != Kind::none; }
    // The device went away while the link was open: the peer closed or reset the TCP
    // connection, or the serial port's device was pulled out. Set by the transaction that
    // found it, cleared by the next open and by close(). Read without the lock.
    bool connectionLost() const { return lost_.load(); }
    // The transport is the Modbus TCP connection. Read without the lock.
    bool tcpMode() const { return kind_.load() == Kind::modbusTcp; }
    // The transport is an RTU line over a TCP connection. Read without the lock.
    bool rtuOverTcp() const { return kind_.load() == Kind::rtuOverTcp; }

    // ---- Cancellation (any thread) -----------------------------------------------------------
    // Ends the wait in progress and every wait after it until close(): a transaction returns
    // rcCancelled, a connect fails.
    void cancel() { canceller_.cancel(); }
    // Lets ms pass (the download's pause after a busy answer); false when cancelled first.
    bool pauseUnlessCancelled(uint32_t ms) const;

    // ---- Time-outs (any thread; waits for a transaction in flight) ---------------------------
    // What every transport waits for the device and the line from the next transaction on.
    // The program keeps the defaults; tests of a time-out path set shorter ones.
    void setTimes(const ProtocolTimes& times);

    // ---- Traffic monitor (any thread) ------------------------------------------------------
    // Every frame sent and every answer taken goes to the sink, from the thread that runs the
    // transaction, while the link's lock is held; nullptr (the default) turns it off. The sink
    // must outlive the link or be taken off first.
    void setTrafficSink(TrafficSink* sink) { sink_.store(sink); }

    // ---- The four transactions ----------------------------------------------------------------
    // Function code 16. Data is register bytes, high byte first; more than 246 bytes are
    // refused: nothing is sent and the result is -6. The echo must be exactly starting address
    // and quantity (4 bytes after the function code), else -6; its content is not compared.
    ResultCode writeRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister,
                              const uint8_t* data, uint16_t quantity, uint16_t byteCount);
    // Function code 21. More than 244 data bytes are refused like an oversized register write.
    // The echo must be as long as the request's PDU, else -6; its content is not compared.
    ResultCode writeFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType,
                               uint16_t fileNumber, uint16_t recordNumber, const uint8_t* data,
                               uint16_t recordLength, uint16_t dataLength);
    // Function code 20. buffer must hold 255 bytes: [0] sub-response length, [1] reference
    // type, [2..] record data; *byteCountOut = 2 + record data bytes. The announced lengths
    // must agree with each other, with what came and with what was asked, else -6.
    ResultCode readFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType,
                              uint16_t fileNumber, uint16_t recordNumber, uint8_t* buffer,
                              uint16_t recordLength, uint16_t* byteCountOut);
    // Function code 4. buffer receives the register bytes as on the wire; must hold 253 bytes.
    // A byte count above 250 (more than 125 registers) is refused: nothing is sent, -6. An
    // answer whose byte count is not the one asked is -6; byteCountOut, when given, learns how
    // many register bytes came.
    ResultCode readInputRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister,
                                  uint8_t* buffer, uint16_t quantity, uint16_t byteCount,
                                  uint16_t* byteCountOut = nullptr);

    // ---- The rest of Modbus -------------------------------------------------------------------
    // For devices other than the station (meters, gateways, sensors). Each refuses what the
    // Modbus Application Protocol does not allow with -6, sending nothing: another function
    // code than those named, a quantity outside the limits of requests.h, a missing buffer to
    // write from. An answer must carry exactly what was asked, else -6.
    //
    // Function code 1 (coils) or 2 (discrete inputs): `count` bits (1 to 2000) from `start`.
    // packed receives packedBitBytes(count) bytes, bit i of the read in bit i % 8 of byte i / 8;
    // the bits beyond `count` in the last byte are as the device sent them.
    ResultCode readBits(uint8_t slave, uint8_t functionCode, uint16_t start, uint16_t count,
                        uint8_t* packed);
    // Function code 3 (holding) or 4 (input): `quantity` registers (1 to 125) from `start`.
    // registerBytes receives 2 * quantity bytes, each register high byte first.
    ResultCode readRegisters(uint8_t slave, uint8_t functionCode, uint16_t start,
                             uint16_t quantity, uint8_t* registerBytes);
    // Function code 5: the coil on (0xFF00) or off (0x0000). The answer must repeat address and
    // value: it is the device's confirmation of what it has set.
    ResultCode writeSingleCoil(uint8_t slave, uint16_t address, bool on);
    // Function code 6. The answer must repeat address and value.
    ResultCode writeSingleRegister(uint8_t slave, uint16_t address, uint16_t value);
    // Function code 15: `count` coils (1 to 1968) from `start`, packed as readBits gives them.
    // The answer must repeat start and quantity.
    ResultCode writeMultipleCoils(uint8_t slave, uint16_t start, uint16_t count,
                                  const uint8_t* packed);
    // Function code 23: writes `writeQuantity` registers (1 to 121, writeBytes high byte first)
    // from `writeStart`, then reads `readQuantity` (1 to 125) from `readStart` into readBytes
    // (2 * readQuantity bytes), in one transaction.
    ResultCode readWriteRegisters(uint8_t slave, uint16_t readStart, uint16_t readQuantity,
                                  uint8_t* readBytes, uint16_t writeStart,
                                  uint16_t writeQuantity, const uint8_t* writeBytes);
    // Function code 17: what the device says of itself. An answer whose byte count is not the
    // bytes that came is -6.
    ResultCode reportServerId(uint8_t slave, ServerId& out);
    // Function code 43, MEI type 14: the identification objects of `code` from `objectId` on.
    // An answer whose objects do not fill it exactly is -6. More may follow (out.moreFollows):
    // the caller asks again from out.nextObject.
    ResultCode readDeviceIdentification(uint8_t slave, DeviceIdRead code, uint8_t objectId,
                                        DeviceIdentity& out);

    // ---- Any other request -------------------------------------------------------------------
    // Sends the request (address + PDU, as built by requests.h or identification.h) and takes
    // its answer whole: `answer` receives the frame as it came (frame_length.h says whose it is
    // and judges it; on TCP the unit id and PDU). The result is the verdict on it: rcOk for the
    // whole positive answer of the unit and function asked, rcException or rcBusy for their
    // exception, rcCrcError, rcWrongResponse for anything else that came, rcTimeout when
    // nothing came. A probe is tried once and does not wait out a late answer to the probe
    // before (each answer is told by its unit); otherwise time-outs and CRC errors are tried
    // again as in every transaction. The traffic sink sees it like any other.
    enum class Exchange : uint8_t { transaction, probe };
    ResultCode exchange(const RequestFrame& request, std::vector<uint8_t>& answer,
                        Exchange kind = Exchange::transaction);

    // Set on the window's thread before a download starts, cleared by the download thread
    // after its last transaction. Every operation of the window that would talk to the device
    // tests it first and does nothing while it is set.
    std::atomic<bool> downloadBusy{false};

    // ---- For tests, benchmarks and diagnostics (any thread) --------------------------------
    // The rate of the last serialOpen (19200 before the first), kept after close.
    uint32_t baudRate() const { return baudRate_.load(); }
    // The descriptor of the open serial port; invalidComHandle with none open.
    int comHandle() const { return comHandle_.load(); }
    // MBAP transaction identifier of the last Modbus TCP request: 0 at first, never reset, so a
    // reconnect goes on counting; wraps.
    uint16_t transactionId() const { return counters_.transactionId.load(); }
    // Time the RTU lines of this link have spent waiting for a quiet line, in microseconds.
    uint64_t quietWaitSpentUs() const { return counters_.quietWaitUs.load(); }

    // The open transport, for tests and benchmarks that drive it directly: the RTU line or the
    // TCP connection, nullptr when the open transport is of the other kind or none is open.
    // Valid until the next open or close; the caller must be the only one using the link
    // meanwhile.
    RtuLine* rtuLine();
    TcpConnection* tcpConnection();

private:
    // Which transport is open; none after close() and after an open that failed.
    enum class Kind : uint8_t { none, serialLine, modbusTcp, rtuOverTcp };

    ResultCode run(const RequestFrame& request, uint8_t* buffer, size_t capacity,
                   uint16_t* byteCountOut);
    // Whether the PDU of a whole positive answer (function code first) says what it should.
    using PduRule = bool (*)(std::span<const uint8_t> pdu);
    // exchange(), with the answer's PDU judged by `rule` (when given) before its result goes to
    // the traffic sink; pduOut, when given, learns on result 0 where in `answer` the PDU lies.
    ResultCode exchangeJudged(const RequestFrame& request, std::vector<uint8_t>& answer,
                              Exchange kind, PduRule rule, std::span<const uint8_t>* pduOut);
    // With the lock held.
    void install(std::unique_ptr<Transport> transport, Kind kind);
    void dropTransport();

    // The transports hold on to both: declared before them, so that they outlive them.
    Canceller canceller_;
    TransportCounters counters_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::unique_ptr<Transport> transport_;
    LineSpeedFailure speedFailure_;
    ProtocolTimes times_;
    // What transport_ is, for the readers that do not take the lock.
    std::atomic<Kind> kind_{Kind::none};
    std::atomic<bool> lost_{false};
    std::atomic<int> comHandle_{invalidComHandle};
    std::atomic<uint32_t> baudRate_{19200};
    std::atomic<TrafficSink*> sink_{nullptr};
};

} // namespace tarvolin
