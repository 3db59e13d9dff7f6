/*
 * Runs Modbus transactions over one transport at a time: a serial line, RTU over TCP, or Modbus
 * TCP. The open and connect methods replace the transport; the typed methods build a request and
 * pass it to run, which checks and copies the data, or to exchangeJudged, which judges a raw frame
 * and its PDU. Both repeat a request after a time-out or a CRC error and report each frame to the
 * sink, if one is set. One mutex covers opening, closing and whole transactions, while the
 * canceller ends a wait from outside that lock.
 */
#include "link.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <span>

#include "answer_check.h"
#include "clock.h"
#include "frame_length.h"
#include "tcp_stream.h"

namespace tarvolin {

namespace {

// These two sizes are the capacity that readFileRecord and readInputRegisters give to run,
// whatever length was asked. The caller's buffer must really have that room.
constexpr size_t readFileRecordBuffer = 255;
constexpr size_t readRegistersBuffer = 253;
// Where an answer's data lands first: every answer of the typed transactions fits.
constexpr size_t answerArea = 255;

// A rule for exchangeJudged: parses into a throwaway object just to learn whether the PDU is well
// formed, so that a malformed answer is turned into a wrong response before the monitor hears of
// it.
bool serverIdWhole(std::span<const uint8_t> pdu) {
    ServerId id;
    return parseServerId(pdu, id);
}

bool deviceIdWhole(std::span<const uint8_t> pdu) {
    DeviceIdentity id;
    return parseDeviceId(pdu, id);
}

} // namespace

ModbusLink::ModbusLink() = default;

// The cancel has to come first. close() needs the mutex, which a running transaction holds through
// all its tries, so without the cancel the destructor would sit out the remaining time-outs.
ModbusLink::~ModbusLink() {
    cancel();
    close();
}

// Callers hold the mutex and have dropped the previous transport. The times are handed over here
// because they belong to the link and outlast each transport.
void ModbusLink::install(std::unique_ptr<Transport> transport, Kind kind) {
    transport->setTimes(times_);
    transport_ = std::move(transport);
    kind_ = kind;
}

// Callers hold the mutex, so no transaction is using the transport while it goes. Calling it with
// nothing open is harmless and leaves the link in its closed state.
void ModbusLink::dropTransport() {
    // Not open any more before the port goes, so that a reader never finds a closed descriptor
    // beside an open link.
    kind_ = Kind::none;
    comHandle_ = invalidComHandle;
    if (transport_) transport_->close();
    transport_.reset();
    lost_ = false;
}

// Returns what the port's own open returned, or 1 when a serial port is already open. In that case
// path and parityIndex are ignored; a caller that wants other settings must close first.
int ModbusLink::serialOpen(const char* path, uint32_t baud, uint8_t parityIndex) {
    std::lock_guard lock(mutex_);
    baudRate_ = baud;
    auto* const current = dynamic_cast<RtuLine*>(transport_.get());
    // Both casts are needed: an RtuLine may also run over a TCP stream, and such a link must be
    // dropped, not kept as if it were the port.
    if (current && dynamic_cast<SerialPort*>(&current->stream())) {
        // The port is open already and keeps its settings; only the line's timing follows the
        // rate asked for.
        current->setBaudRate(baud);
        lost_ = false;
        return 1;
    }
    dropTransport();
    auto port = std::make_unique<SerialPort>(&canceller_);
    const int opened = port->serialOpen(path, baud, parityIndex);
    // The caller reads errno to tell the user why the open failed.
    const int openErrno = errno;
    speedFailure_ = port->serialLineSpeedFailure();
    // A port left open by a failed configuration counts as open until the caller closes it.
    if (port->isOpen()) {
        // The handle, like the speed failure above, is read before the port moves into the line;
        // afterwards the local pointer is null.
        comHandle_ = port->comHandle();
        auto line = std::make_unique<RtuLine>(std::move(port), &canceller_, &counters_);
        line->setBaudRate(baud);
        install(std::move(line), Kind::serialLine);
    }
    // Building and installing the line may have changed errno since the open.
    errno = openErrno;
    return opened;
}

LineSpeedFailure ModbusLink::serialLineSpeedFailure() const {
    std::lock_guard lock(mutex_);
    return speedFailure_;
}

int ModbusLink::tcpConnect(const char* address) {
    std::lock_guard lock(mutex_);
    dropTransport();
    auto connection = std::make_unique<TcpConnection>(&canceller_, &counters_);
    // install() would set the times only after the connection stands, too late for the connect's
    // own time-out.
    connection->setTimes(times_);
    const int connected = connection->tcpConnect(address);
    // A connect that a cancel cut short is told apart from one that failed. Either way the former
    // transport is already gone and the link stays closed.
    if (connected == 0 && canceller_.cancelled()) return resultNumber(rcCancelled);
    if (connected == 1) install(std::move(connection), Kind::modbusTcp);
    return connected;
}

int ModbusLink::rtuOverTcpConnect(const char* address) {
    std::lock_guard lock(mutex_);
    dropTransport();
    const int fd = connectTcpSocket(address, &canceller_, times_.connectMs);
    if (fd < 0) return canceller_.cancelled() ? resultNumber(rcCancelled) : 0;
    // No baud rate is set here, since a TCP carrier has no wire time to reckon on this side.
    install(std::make_unique<RtuLine>(std::make_unique<TcpStream>(fd, &canceller_), &canceller_,
                                      &counters_),
            Kind::rtuOverTcp);
    return 1;
}

void ModbusLink::rtuOpen(std::unique_ptr<ByteStream> stream) {
    std::lock_guard lock(mutex_);
    dropTransport();
    // The carrier is asked before the stream is moved into the line.
    const Kind kind =
        stream->carrier() == RtuCarrier::tcp ? Kind::rtuOverTcp : Kind::serialLine;
    auto line = std::make_unique<RtuLine>(std::move(stream), &canceller_, &counters_);
    // The rate is the one last given to serialOpen, even if that open failed.
    line->setBaudRate(baudRate_.load());
    install(std::move(line), kind);
}

// Waits for a running transaction to end, so the times never change between two of its tries. With
// nothing open they are kept for the next transport.
void ModbusLink::setTimes(const ProtocolTimes& times) {
    std::lock_guard lock(mutex_);
    times_ = times;
    if (transport_) transport_->setTimes(times);
}

void ModbusLink::close() {
    std::lock_guard lock(mutex_);
    dropTransport();
    // The reset comes last, under the lock: by then the cancelled transaction has let go of the
    // mutex. An earlier reset could let its waits run on. Without any reset, every later
    // transaction would end as cancelled.
    canceller_.reset();
}

bool ModbusLink::pauseUnlessCancelled(uint32_t ms) const {
    // The namespace is spelled out because the member of the same name would hide the free
    // function. Widening before the multiplication matters too: 5,000,000 ms is 5,000,000,000 us,
    // more than 32 bits hold.
    return tarvolin::pauseUnlessCancelled(uint64_t{ms} * 1000, &canceller_);
}

// Null when nothing is open or the link is Modbus TCP. The lock is released on return, so the
// pointer holds only until the next open or close replaces the transport.
RtuLine* ModbusLink::rtuLine() {
    std::lock_guard lock(mutex_);
    return dynamic_cast<RtuLine*>(transport_.get());
}

TcpConnection* ModbusLink::tcpConnection() {
    std::lock_guard lock(mutex_);
    return dynamic_cast<TcpConnection*>(transport_.get());
}

namespace {

// Gives the time of day for the monitor's records. Round trips are measured with tickUs() instead,
// because the system clock can be set back or forward.
uint64_t wallClockUs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// Whether a try's result ends its transaction: anything but a time-out or a CRC error does, and
// so does a device gone, a cancel, or the last try.
bool endsTransaction(ResultCode result, bool stopped, bool lastTry) {
    return stopped || lastTry || (result != rcTimeout && result != rcCrcError);
}

// Tells the monitor of one frame. Only the answer carries a result and a round trip.
void tellSink(TrafficSink* sink, const Transport& line, const RequestFrame& request,
              TrafficEvent::Direction direction, int attempt, ResultCode result, uint64_t sentUs,
              bool lastOfTransaction = false) {
    TrafficEvent event;
    event.direction = direction;
    event.framing = line.framing();
    event.attempt = static_cast<uint8_t>(attempt);
    event.wallUs = wallClockUs();
    event.endpoints = line.endpoints();
    // This only views the caller's frame; a sink that keeps it beyond record() needs its own copy.
    event.request = std::span<const uint8_t>(request.bytes.data(),
                                             static_cast<size_t>(request.length));
    if (direction == TrafficEvent::Direction::answer) {
        event.result = result;
        event.lastOfTransaction = lastOfTransaction;
        const uint64_t took = tickUs() - sentUs;
        // Held at the largest 32-bit value, about 71 minutes, instead of wrapping: 5,000,000,000
        // us would otherwise be shown as 705,032,704.
        event.roundTripUs = took > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(took);
        event.bytes = line.capture().answer();
    } else {
        event.bytes = line.capture().sent();
    }
    sink->record(event);
}

} // namespace

// Sends the request until an answer that is not a time-out or a CRC error comes back, at most
// maxAttempts times; each send on TCP carries a new transaction id. A positive answer that does
// not carry what the request asked for (answer_check.h) is a wrong response, -6, which like any
// other ends the transaction at once. The caller's buffer and byteCountOut are written only on
// result 0: the data as received, and their number. A cancel ends it with rcCancelled before
// anything more goes on the line. A link that is not open sends nothing and answers as a line
// without a device would, with a time-out (-1), at once. A transport that finds its device
// gone ends the transaction with what it got: nothing more can come, and a cancel that the
// window makes of the lost link afterwards must not hide that the transaction failed.
ResultCode ModbusLink::run(const RequestFrame& request, uint8_t* buffer, size_t capacity,
                           uint16_t* byteCountOut) {
    if (request.length == 0) return rcWrongResponse;
    // Held until the transaction is over, waits included, so requests from several threads go out
    // one after the other and no open or close can take the transport away in between.
    std::lock_guard lock(mutex_);
    Transport* const line = transport_ && transport_->isOpen() ? transport_.get() : nullptr;
    if (!line) return canceller_.cancelled() ? rcCancelled : rcTimeout;
    const uint8_t slave = request.bytes[0];
    const uint8_t functionCode = request.bytes[1];
    uint8_t area[answerArea];
    // Bounded by the caller's capacity as well as the local area, so that the copy at the end
    // cannot overrun either. A write passes no buffer and gets the whole area for its echo.
    const size_t areaCapacity = buffer ? std::min(capacity, sizeof area) : sizeof area;
    // Read once, so that all events of one transaction go to the same sink. A sink being replaced
    // must therefore live until the running transaction has ended.
    TrafficSink* const sink = sink_.load();
    ResultCode result = rcTimeout;
    line->beginTransaction();
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (canceller_.cancelled()) return rcCancelled;
        // Taken before the send, so the round trip includes the sending.
        const uint64_t sentUs = sink ? tickUs() : 0;
        line->sendFrame(request.bytes.data(), request.length);
        if (sink)
            tellSink(sink, *line, request, TrafficEvent::Direction::request, attempt, rcOk, sentUs);
        AnswerReceived received;
        result =
            line->receiveResponseInto(area, areaCapacity, request.expectedLength, slave,
                                      functionCode, nullptr, request.expectedByteCount, &received);
        if (result == rcOk) {
            // The count is compared first because the span must not reach past what the area
            // holds. With two registers asked the capacity is 4, and a count of 6 is a wrong
            // response.
            result = received.dataBytes > areaCapacity
                         ? rcWrongResponse
                         : checkAnswer(request.asked, received.byteCountField,
                                       std::span<const uint8_t>(area, received.dataBytes));
        }
        const bool gone = line->lost();
        // A good answer wins over a cancel that arrives at the same moment, and so does a lost
        // device.
        const bool cancelled = result != rcOk && !gone && canceller_.cancelled();
        const bool last = endsTransaction(result, gone || cancelled, attempt + 1 == maxAttempts);
        if (sink)
            tellSink(sink, *line, request, TrafficEvent::Direction::answer, attempt, result, sentUs,
                     last);
        if (gone) lost_ = true;
        if (result == rcOk) {
            if (buffer && received.dataBytes > 0) std::memcpy(buffer, area, received.dataBytes);
            // The cast loses nothing, as the count is at most the 255 bytes of the area.
            if (byteCountOut) *byteCountOut = static_cast<uint16_t>(received.dataBytes);
            return rcOk;
        }
        if (cancelled) return rcCancelled;
        if (last) return result;
    }
    return static_cast<ResultCode>(result);
}

// Without a rule, a positive answer's content is not examined. The caller gets the frame as
// received, which on an RTU line still has its address and CRC and may have noise around it.
ResultCode ModbusLink::exchange(const RequestFrame& request, std::vector<uint8_t>& answer,
                                Exchange kind) {
    return exchangeJudged(request, answer, kind, nullptr, nullptr);
}

// Works like run, but for answers whose length no AnswerAsked describes: the rule, if given,
// decides on the PDU. pduOut is written only on rcOk and points into answer, so it is valid only
// while that vector lives unchanged.
ResultCode ModbusLink::exchangeJudged(const RequestFrame& request, std::vector<uint8_t>& answer,
                                      Exchange kind, PduRule rule,
                                      std::span<const uint8_t>* pduOut) {
    answer.clear();
    if (request.length < 2) return rcWrongResponse;
    std::lock_guard lock(mutex_);
    Transport* const line = transport_ && transport_->isOpen() ? transport_.get() : nullptr;
    if (!line) return canceller_.cancelled() ? rcCancelled : rcTimeout;
    const uint8_t unit = request.bytes[0];
    const uint8_t functionCode = request.bytes[1];
    // A probe gets a single try, so a silent unit costs one time-out.
    const int attempts = kind == Exchange::probe ? 1 : maxAttempts;
    TrafficSink* const sink = sink_.load();
    if (kind == Exchange::probe) line->forgetLateAnswers();
    line->beginTransaction();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (canceller_.cancelled()) return rcCancelled;
        const uint64_t sentUs = sink ? tickUs() : 0;
        line->sendFrame(request.bytes.data(), request.length);
        if (sink)
            tellSink(sink, *line, request, TrafficEvent::Direction::request, attempt, rcOk, sentUs);
        ResultCode result = line->receiveFrame(unit, functionCode, answer);
        if (result == rcOk)
            result = line->framing() == Framing::tcp
                         ? judgeTcpAnswer(unit, functionCode, answer)
                         : judgeRtuAnswer(unit, functionCode, answer);
        const std::span<const uint8_t> pdu =
            result == rcOk ? pduOfAnswer(unit, functionCode, answer, line->framing())
                           : std::span<const uint8_t>{};
        // Turned into a wrong response before the retry decision, so an answer the rule refuses
        // ends the transaction without a repeat.
        if (result == rcOk && rule && !rule(pdu)) result = rcWrongResponse;
        if (result == rcOk && pduOut) *pduOut = pdu;
        const bool gone = line->lost();
        const bool cancelled = result != rcOk && !gone && canceller_.cancelled();
        const bool last = endsTransaction(result, gone || cancelled, attempt + 1 == attempts);
        if (sink)
            tellSink(sink, *line, request, TrafficEvent::Direction::answer, attempt, result, sentUs,
                     last);
        if (gone) lost_ = true;
        if (cancelled) return rcCancelled;
        if (last) return result;
    }
    return rcTimeout;
}

ResultCode ModbusLink::writeRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister,
                                      const uint8_t* data, uint16_t quantity, uint16_t byteCount) {
    // Only the verdict comes back. If the answer was lost on the way, the device may already have
    // written the registers, and the repeated request writes the same values again.
    return run(buildWriteRegisters(slave, functionCode, startRegister, data, quantity, byteCount),
               nullptr, 0, nullptr);
}

ResultCode ModbusLink::writeFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType,
                                       uint16_t fileNumber, uint16_t recordNumber,
                                       const uint8_t* data, uint16_t recordLength,
                                       uint16_t dataLength) {
    return run(buildWriteFileRecord(slave, functionCode, referenceType, fileNumber, recordNumber,
                                    data, recordLength, dataLength),
               nullptr, 0, nullptr);
}

ResultCode ModbusLink::readFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType,
                                      uint16_t fileNumber, uint16_t recordNumber, uint8_t* buffer,
                                      uint16_t recordLength, uint16_t* byteCountOut) {
    // The buffer receives everything after the byte count, not the record alone: 10 record bytes
    // arrive as 12, with the sub-response length (11) and one more byte in front, and byteCountOut
    // says 12.
    return run(buildReadFileRecord(slave, functionCode, referenceType, fileNumber, recordNumber,
                                   recordLength),
               buffer, readFileRecordBuffer, byteCountOut);
}

ResultCode ModbusLink::readInputRegisters(uint8_t slave, uint8_t functionCode,
                                          uint16_t startRegister, uint8_t* buffer,
                                          uint16_t quantity, uint16_t byteCount,
                                          uint16_t* byteCountOut) {
    return run(buildReadInputRegisters(slave, functionCode, startRegister, quantity, byteCount),
               buffer, readRegistersBuffer, byteCountOut);
}

ResultCode ModbusLink::readBits(uint8_t slave, uint8_t functionCode, uint16_t start,
                                uint16_t count, uint8_t* packed) {
    // Ten bits need two bytes in packed. The six spare bits of the second are whatever the device
    // sent; nothing clears them.
    return run(buildReadBits(slave, functionCode, start, count), packed, packedBitBytes(count),
               nullptr);
}

ResultCode ModbusLink::readRegisters(uint8_t slave, uint8_t functionCode, uint16_t start,
                                     uint16_t quantity, uint8_t* registerBytes) {
    // The bytes stay in line order, high byte first, for getBe16 to read; three registers fill 6
    // bytes.
    return run(buildReadRegisters(slave, functionCode, start, quantity), registerBytes,
               2u * quantity, nullptr);
}

ResultCode ModbusLink::writeSingleCoil(uint8_t slave, uint16_t address, bool on) {
    return run(buildWriteSingleCoil(slave, address, on), nullptr, 0, nullptr);
}

ResultCode ModbusLink::writeSingleRegister(uint8_t slave, uint16_t address, uint16_t value) {
    return run(buildWriteSingleRegister(slave, address, value), nullptr, 0, nullptr);
}

ResultCode ModbusLink::writeMultipleCoils(uint8_t slave, uint16_t start, uint16_t count,
                                          const uint8_t* packed) {
    // The echo confirms the start and the count, not the coil states themselves.
    return run(buildWriteMultipleCoils(slave, start, count, packed), nullptr, 0, nullptr);
}

ResultCode ModbusLink::readWriteRegisters(uint8_t slave, uint16_t readStart,
                                          uint16_t readQuantity, uint8_t* readBytes,
                                          uint16_t writeStart, uint16_t writeQuantity,
                                          const uint8_t* writeBytes) {
    // The capacity follows the registers read; the number written plays no part in the answer's
    // length.
    return run(buildReadWriteRegisters(slave, readStart, readQuantity, writeStart, writeQuantity,
                                       writeBytes),
               readBytes, 2u * readQuantity, nullptr);
}

ResultCode ModbusLink::reportServerId(uint8_t slave, ServerId& out) {
    std::vector<uint8_t> answer;
    std::span<const uint8_t> pdu;
    const ResultCode result = exchangeJudged(buildReportServerId(slave), answer,
                                             Exchange::transaction, serverIdWhole, &pdu);
    // The rule has already parsed this PDU successfully, so the result needs no second look. On
    // any other result out keeps what it held.
    if (result == rcOk) parseServerId(pdu, out);
    return result;
}

// Sends one request and does not follow up: when out says that more follows, the caller asks again
// with nextObject as objectId.
ResultCode ModbusLink::readDeviceIdentification(uint8_t slave, DeviceIdRead code,
                                                uint8_t objectId, DeviceIdentity& out) {
    std::vector<uint8_t> answer;
    std::span<const uint8_t> pdu;
    const ResultCode result = exchangeJudged(buildReadDeviceId(slave, code, objectId), answer,
                                             Exchange::transaction, deviceIdWhole, &pdu);
    if (result == rcOk) parseDeviceId(pdu, out);
    return result;
}

} // namespace tarvolin
