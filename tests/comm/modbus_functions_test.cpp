// The rest of Modbus as typed transactions of the link (Read Coils and Discrete Inputs, Read
// Holding and Input Registers, the single and multiple writes, Read/Write Multiple Registers,
// Report Server ID, Read Device Identification): one table of functions, each asked over an
// RTU line (the scripted stream) and over Modbus TCP (a scripted slave on a loopback socket),
// with every kind of answer a device may give. One test runs them over RTU frames on a TCP
// connection, one lets an RTU device answer late on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/function_codes.h"
#include "comm/identification.h"
#include "comm/link.h"
#include "comm/result_codes.h"
#include "comm/traffic.h"
#include "support/scripted_slave.h"
#include "support/scripted_stream.h"
#include "support/test_times.h"

using namespace tarvolin;
using test::Bytes;
using test::Reply;
using test::ScriptedSlave;
using test::ScriptedStream;
using Arrival = ScriptedStream::Arrival;

namespace {

constexpr uint8_t kUnit = 0x11;
// The caller's buffer, and a margin that must stay as it was.
constexpr size_t kBufferBytes = 260;
constexpr uint8_t kUntouched = 0xEE;

// How a function is asked: the link's call, writing what it hands the caller into `out`. A
// result other than 0 must leave `out` as it was; the identification calls mark a struct they
// found changed by writing 0 into out[0].
using Ask = std::function<ResultCode(ModbusLink&, uint8_t* out)>;

// An answer that is not what was asked, and what it comes to. A frame cut short on a serial
// line is not over until its time-out, where the same bytes over TCP are whole and judged at
// once; a byte count that cuts a frame short leaves a CRC that does not check.
struct WrongAnswer {
    const char* name;
    Bytes pdu;
    ResultCode onRtu;
    ResultCode onTcp;
};

struct Function {
    const char* name;
    Ask ask;
    Bytes request; // the PDU that goes out, every time
    Bytes good;    // a positive answer's PDU
    Bytes data;    // what the call hands the caller on that answer
    std::vector<WrongAnswer> wrong;
};

Bytes serverIdBytes(const ServerId& id) {
    Bytes b = id.id;
    b.push_back(id.running ? 1 : 0);
    b.insert(b.end(), id.text.begin(), id.text.end());
    return b;
}

Bytes identityBytes(const DeviceIdentity& id) {
    const std::string text = id.vendor + "|" + id.productCode + "|" + id.revision;
    return Bytes(text.begin(), text.end());
}

// Copies what a call handed over into the caller's buffer, or marks it when a failed call
// changed what it was given.
template <class T>
ResultCode handOver(ResultCode result, const T& got, const T& before, Bytes (*bytes)(const T&),
                    uint8_t* out) {
    if (result == rcOk) {
        const Bytes b = bytes(got);
        std::copy(b.begin(), b.end(), out);
    } else if (bytes(got) != bytes(before)) {
        out[0] = 0;
    }
    return result;
}

std::vector<Function> functions() {
    static const uint8_t tenCoils[] = {0xCD, 0x01};
    static const uint8_t twoRegisters[] = {0x00, 0x0A, 0x01, 0x02};
    static const uint8_t threeRegisters[] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
    const Bytes twelveRegisterBytes{0x00, 0xFE, 0x0A, 0xCD, 0x00, 0x01,
                                    0x00, 0x03, 0x00, 0x0D, 0x00, 0xFF};
    Bytes rwGood{0x17, 0x0C};
    rwGood.insert(rwGood.end(), twelveRegisterBytes.begin(), twelveRegisterBytes.end());
    Bytes rwShort(rwGood.begin(), rwGood.end() - 2);
    rwShort[1] = 0x0A;
    Bytes rwLong = rwGood;
    rwLong[1] = 0x0E;
    rwLong.insert(rwLong.end(), {0x00, 0x00});
    const Bytes identity{0x2B, 0x0E, 0x01, 0x81, 0x00, 0x00, 0x03, 0x00, 0x03, 'A', 'c', 'm',
                         0x01, 0x02, 'P', '7', 0x02, 0x03, '1', '.', '2'};
    Bytes identityTwoOfThree(identity.begin(), identity.end() - 5);

    return {
        {"Read Coils",
         [](ModbusLink& l, uint8_t* out) { return l.readBits(kUnit, fcReadCoils, 0x13, 19, out); },
         {0x01, 0x00, 0x13, 0x00, 0x13},
         {0x01, 0x03, 0xCD, 0x6B, 0x05},
         {0xCD, 0x6B, 0x05},
         {{"a byte short", {0x01, 0x02, 0xCD, 0x6B}, rcWrongResponse, rcWrongResponse},
          {"a byte more", {0x01, 0x04, 0xCD, 0x6B, 0x05, 0x00}, rcWrongResponse,
           rcWrongResponse},
          {"another function's answer", {0x02, 0x03, 0xCD, 0x6B, 0x05}, rcWrongResponse,
           rcWrongResponse}}},
        {"Read Discrete Inputs",
         [](ModbusLink& l, uint8_t* out) {
             return l.readBits(kUnit, fcReadDiscreteInputs, 0xC4, 22, out);
         },
         {0x02, 0x00, 0xC4, 0x00, 0x16},
         {0x02, 0x03, 0xAC, 0xDB, 0x35},
         {0xAC, 0xDB, 0x35},
         {{"no byte", {0x02, 0x00}, rcWrongResponse, rcWrongResponse},
          {"byte count of the registers", {0x02, 0x2C, 0xAC, 0xDB, 0x35}, rcWrongResponse,
           rcWrongResponse}}},
        {"Read Holding Registers",
         [](ModbusLink& l, uint8_t* out) {
             return l.readRegisters(kUnit, fcReadHoldingRegisters, 0x6B, 3, out);
         },
         {0x03, 0x00, 0x6B, 0x00, 0x03},
         {0x03, 0x06, 0x02, 0x2B, 0x00, 0x00, 0x00, 0x64},
         {0x02, 0x2B, 0x00, 0x00, 0x00, 0x64},
         {{"two registers of three", {0x03, 0x04, 0x02, 0x2B, 0x00, 0x00}, rcWrongResponse,
           rcWrongResponse},
          {"four of three", {0x03, 0x08, 0x02, 0x2B, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00},
           rcWrongResponse, rcWrongResponse}}},
        {"Read Input Registers",
         [](ModbusLink& l, uint8_t* out) {
             return l.readRegisters(kUnit, fcReadInputRegisters, 0x08, 2, out);
         },
         {0x04, 0x00, 0x08, 0x00, 0x02},
         {0x04, 0x04, 0x00, 0x0A, 0x01, 0x02},
         {0x00, 0x0A, 0x01, 0x02},
         {{"one register of two", {0x04, 0x02, 0x00, 0x0A}, rcWrongResponse, rcWrongResponse},
          {"an odd byte count", {0x04, 0x03, 0x00, 0x0A, 0x01}, rcWrongResponse,
           rcWrongResponse}}},
        {"Write Single Coil",
         [](ModbusLink& l, uint8_t*) { return l.writeSingleCoil(kUnit, 0xAC, true); },
         {0x05, 0x00, 0xAC, 0xFF, 0x00},
         {0x05, 0x00, 0xAC, 0xFF, 0x00},
         {},
         {{"the coil off", {0x05, 0x00, 0xAC, 0x00, 0x00}, rcWrongResponse, rcWrongResponse},
          {"another coil", {0x05, 0x00, 0xAD, 0xFF, 0x00}, rcWrongResponse, rcWrongResponse},
          {"the value cut short", {0x05, 0x00, 0xAC, 0xFF}, rcTimeout, rcWrongResponse}}},
        {"Write Single Register",
         [](ModbusLink& l, uint8_t*) { return l.writeSingleRegister(kUnit, 0x0001, 0x0003); },
         {0x06, 0x00, 0x01, 0x00, 0x03},
         {0x06, 0x00, 0x01, 0x00, 0x03},
         {},
         {{"another value", {0x06, 0x00, 0x01, 0x00, 0x04}, rcWrongResponse, rcWrongResponse},
          {"another register", {0x06, 0x01, 0x01, 0x00, 0x03}, rcWrongResponse,
           rcWrongResponse},
          {"the address alone", {0x06, 0x00, 0x01}, rcTimeout, rcWrongResponse}}},
        {"Write Multiple Coils",
         [](ModbusLink& l, uint8_t*) { return l.writeMultipleCoils(kUnit, 0x13, 10, tenCoils); },
         {0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01},
         {0x0F, 0x00, 0x13, 0x00, 0x0A},
         {},
         {{"another quantity", {0x0F, 0x00, 0x13, 0x00, 0x09}, rcWrongResponse,
           rcWrongResponse},
          {"another start", {0x0F, 0x00, 0x14, 0x00, 0x0A}, rcWrongResponse, rcWrongResponse},
          {"the quantity missing", {0x0F, 0x00, 0x13}, rcTimeout, rcWrongResponse}}},
        // Its echo's content is not compared: the program has always taken it so.
        {"Write Multiple Registers",
         [](ModbusLink& l, uint8_t*) {
             return l.writeRegisters(kUnit, fcWriteMultipleRegisters, 0x01, twoRegisters, 2, 4);
         },
         {0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02},
         {0x10, 0x00, 0x01, 0x00, 0x02},
         {},
         {{"the quantity missing", {0x10, 0x00, 0x01}, rcTimeout, rcWrongResponse}}},
        {"Read/Write Multiple Registers",
         [](ModbusLink& l, uint8_t* out) {
             return l.readWriteRegisters(kUnit, 0x03, 6, out, 0x0E, 3, threeRegisters);
         },
         {0x17, 0x00, 0x03, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x03, 0x06, 0x00, 0xFF, 0x00, 0xFF,
          0x00, 0xFF},
         rwGood,
         twelveRegisterBytes,
         {{"five registers of six", rwShort, rcWrongResponse, rcWrongResponse},
          {"seven of six", rwLong, rcWrongResponse, rcWrongResponse}}},
        {"Report Server ID",
         [](ModbusLink& l, uint8_t* out) {
             ServerId before;
             before.text = "as it was";
             ServerId got = before;
             return handOver(l.reportServerId(kUnit, got), got, before, serverIdBytes, out);
         },
         {0x11},
         {0x11, 0x05, 0x42, 0xFF, 'a', 'b', 'c'},
         {0x42, 1, 'a', 'b', 'c'},
         {{"byte count above the bytes", {0x11, 0x07, 0x42, 0xFF, 'a', 'b', 'c'},
           rcWrongResponse, rcWrongResponse},
          {"byte count below the bytes", {0x11, 0x03, 0x42, 0xFF, 'a', 'b', 'c'}, rcCrcError,
           rcWrongResponse}}},
        {"Read Device Identification",
         [](ModbusLink& l, uint8_t* out) {
             DeviceIdentity before;
             before.vendor = "as it was";
             DeviceIdentity got = before;
             return handOver(l.readDeviceIdentification(kUnit, DeviceIdRead::basic, 0, got), got,
                             before, identityBytes, out);
         },
         {0x2B, 0x0E, 0x01, 0x00},
         identity,
         {'A', 'c', 'm', '|', 'P', '7', '|', '1', '.', '2'},
         {{"two objects of three", identityTwoOfThree, rcWrongResponse, rcWrongResponse}}},
    };
}

enum class Line { rtu, tcp, rtuOverTcp };

const char* lineName(Line line) {
    return line == Line::rtu ? "RTU" : line == Line::tcp ? "Modbus TCP" : "RTU over TCP";
}

// What the device does with one request.
struct Scripted {
    enum class Kind { frame, badCrc, silence };
    Kind kind = Kind::frame;
    Bytes pdu;
};

Scripted frame(Bytes pdu) {
    return {Scripted::Kind::frame, std::move(pdu)};
}
Scripted badCrc(Bytes pdu) {
    return {Scripted::Kind::badCrc, std::move(pdu)};
}
Scripted silence() {
    return {Scripted::Kind::silence, {}};
}

// Every frame the link tells its monitor of.
class RecordingSink : public TrafficSink {
public:
    struct Seen {
        TrafficEvent::Direction direction;
        ResultCode result;
        bool last;
        Bytes bytes;
    };
    void record(const TrafficEvent& e) override {
        std::lock_guard lock(mutex_);
        seen_.push_back({e.direction, e.result, e.lastOfTransaction,
                         Bytes(e.bytes.begin(), e.bytes.end())});
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

// A device on one of the lines, and a link open to it.
class Device {
public:
    explicit Device(Line line) {
        if (line == Line::rtu) {
            auto stream = std::make_unique<ScriptedStream>();
            stream_ = stream.get();
            link.rtuOpen(std::move(stream));
        } else {
            slave_ = std::make_unique<ScriptedSlave>(line == Line::tcp
                                                         ? ScriptedSlave::Transport::tcp
                                                         : ScriptedSlave::Transport::rtuOverTcp);
            const std::string address = slave_->tcpAddress();
            if (line == Line::tcp)
                link.tcpConnect(address.c_str());
            else
                link.rtuOverTcpConnect(address.c_str());
        }
        link.setTimes(test::testTimes);
        link.setTrafficSink(&sink);
    }
    ~Device() {
        link.setTrafficSink(nullptr);
        link.close();
    }

    bool ok() const { return link.connectionOpen(); }

    // The answers to the next requests, one each; requests beyond them get none.
    void script(const std::vector<Scripted>& answers) {
        for (const Scripted& s : answers) {
            if (stream_) {
                ScriptedStream::Answer a;
                if (s.kind == Scripted::Kind::frame) a = {Arrival::frame(s.pdu, kUnit)};
                if (s.kind == Scripted::Kind::badCrc) a = {Arrival::frame(s.pdu, kUnit).withBadCrc()};
                stream_->push(a);
            } else {
                test::Answer a;
                if (s.kind == Scripted::Kind::frame) a = {Reply::frame(s.pdu)};
                if (s.kind == Scripted::Kind::badCrc) a = {Reply::frame(s.pdu).withBadCrc()};
                slave_->push(a);
            }
        }
        const auto none = [](const test::Request&) { return test::Answer{}; };
        if (stream_)
            stream_->setHandler([](const test::Request&) { return ScriptedStream::Answer{}; });
        else
            slave_->setHandler(none);
    }
    // The device's side makes the link cancel as soon as a request has reached it: the cancel
    // comes while the transaction waits for its answer.
    void cancelOnRequest() {
        if (stream_)
            stream_->setHandler([this](const test::Request&) {
                link.cancel();
                return ScriptedStream::Answer{};
            });
        else
            slave_->setHandler([this](const test::Request&) {
                link.cancel();
                return test::Answer{};
            });
    }
    // A device that does not answer: a short time-out keeps the three tries short.
    void waitLittle() {
        ProtocolTimes times = test::testTimes;
        times.tcpAnswerMs = 30;
        times.rtuAnswerMs = 30;
        link.setTimes(times);
    }

    std::vector<test::Request> requests() const {
        return stream_ ? stream_->requests() : slave_->requests();
    }

    ModbusLink link;
    RecordingSink sink;

private:
    ScriptedStream* stream_ = nullptr; // owned by the link
    std::unique_ptr<ScriptedSlave> slave_;
};

struct Outcome {
    ResultCode result;
    size_t requests;
    Bytes data = {}; // on rcOk
};

// Asks the function once at a fresh device that answers from the script, and checks what went
// on the line, what the caller got and what the monitor saw.
void check(Line line, const Function& f, const char* what, const std::vector<Scripted>& script,
           const Outcome& expected, bool cancel = false) {
    SCOPED_TRACE(std::string(lineName(line)) + ", " + f.name + ": " + what);
    Device device(line);
    ASSERT_TRUE(device.ok());
    device.script(script);
    if (cancel) device.cancelOnRequest();
    if (std::all_of(script.begin(), script.end(),
                    [](const Scripted& s) { return s.kind == Scripted::Kind::silence; }))
        device.waitLittle();
    uint8_t buffer[kBufferBytes];
    std::fill(std::begin(buffer), std::end(buffer), kUntouched);

    EXPECT_EQ(f.ask(device.link, buffer), expected.result);

    // Every try is the same request, whole, to the unit asked.
    const std::vector<test::Request> sent = device.requests();
    EXPECT_EQ(sent.size(), expected.requests);
    for (const test::Request& r : sent) {
        EXPECT_EQ(r.unit, kUnit);
        EXPECT_EQ(r.pdu, f.request);
        EXPECT_TRUE(r.crcOk);
    }
    // The caller's buffer holds the data on result 0, and is not touched otherwise.
    const size_t stored = expected.result == rcOk ? expected.data.size() : 0;
    EXPECT_EQ(Bytes(buffer, buffer + stored), expected.data);
    EXPECT_TRUE(std::all_of(buffer + stored, std::end(buffer),
                            [](uint8_t b) { return b == kUntouched; }));

    // The monitor sees each request as it went and an answer for each, the last one ending the
    // transaction with its result.
    const std::vector<RecordingSink::Seen> seen = device.sink.seen();
    ASSERT_EQ(seen.size(), 2 * sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const RecordingSink::Seen& request = seen[2 * i];
        const RecordingSink::Seen& answer = seen[2 * i + 1];
        EXPECT_EQ(request.direction, TrafficEvent::Direction::request);
        EXPECT_EQ(request.bytes, sent[i].wire);
        EXPECT_EQ(answer.direction, TrafficEvent::Direction::answer);
        EXPECT_EQ(answer.last, i + 1 == sent.size());
    }
    if (!seen.empty()) {
        EXPECT_EQ(seen.back().result, expected.result);
    }
}

void checkEveryAnswer(Line line, const Function& f) {
    const Bytes exception2{static_cast<uint8_t>(f.request[0] | fcExceptionFlag), 0x02};
    const Bytes busy{static_cast<uint8_t>(f.request[0] | fcExceptionFlag), 0x06};
    check(line, f, "a good answer", {frame(f.good)}, {rcOk, 1, f.data});
    for (const WrongAnswer& w : f.wrong) {
        const ResultCode result = line == Line::tcp ? w.onTcp : w.onRtu;
        // What is taken as a time-out or a CRC error is asked again, and comes again.
        const bool tried = result == rcTimeout || result == rcCrcError;
        check(line, f, w.name,
              tried ? std::vector<Scripted>{frame(w.pdu), frame(w.pdu), frame(w.pdu)}
                    : std::vector<Scripted>{frame(w.pdu)},
              {result, tried ? 3u : 1u});
    }
    check(line, f, "exception 2", {frame(exception2)}, {rcException, 1});
    check(line, f, "busy", {frame(busy)}, {rcBusy, 1});
    if (line != Line::tcp) {
        check(line, f, "a bad CRC, then a good answer", {badCrc(f.good), frame(f.good)},
              {rcOk, 2, f.data});
        check(line, f, "three bad CRCs", {badCrc(f.good), badCrc(f.good), badCrc(f.good)},
              {rcCrcError, 3});
    }
    check(line, f, "silence", {silence(), silence(), silence()}, {rcTimeout, 3});
    check(line, f, "silence, then a good answer", {silence(), frame(f.good)}, {rcOk, 2, f.data});
    check(line, f, "cancelled while it waits", {}, {rcCancelled, 1}, true);
}

TEST(ModbusFunctions, EveryAnswerOverRtu) {
    for (const Function& f : functions()) checkEveryAnswer(Line::rtu, f);
}

TEST(ModbusFunctions, EveryAnswerOverModbusTcp) {
    for (const Function& f : functions()) checkEveryAnswer(Line::tcp, f);
}

// A serial device server passes the frames on as they come off its line: the same answers,
// with their CRC, over a TCP connection.
TEST(ModbusFunctions, OverRtuOverTcp) {
    for (const Function& f : functions()) {
        check(Line::rtuOverTcp, f, "a good answer", {frame(f.good)}, {rcOk, 1, f.data});
        check(Line::rtuOverTcp, f, "a bad CRC, then a good answer",
              {badCrc(f.good), frame(f.good)}, {rcOk, 2, f.data});
        check(Line::rtuOverTcp, f, "exception 3",
              {frame({static_cast<uint8_t>(f.request[0] | fcExceptionFlag), 0x03})},
              {rcException, 1});
    }
}

// What the Modbus Application Protocol does not allow is refused before the line is touched,
// as -6, and what it allows at its limits goes out.
TEST(ModbusFunctions, RequestsBeyondTheLimitsAreNotSent) {
    Device device(Line::rtu);
    ASSERT_TRUE(device.ok());
    ModbusLink& link = device.link;
    const std::vector<uint8_t> data(256, 0x00);
    uint8_t buffer[kBufferBytes];
    struct Case {
        const char* name;
        std::function<ResultCode()> call;
    };
    const Case refused[] = {
        {"0 coils", [&] { return link.readBits(1, fcReadCoils, 0, 0, buffer); }},
        {"2001 inputs", [&] { return link.readBits(1, fcReadDiscreteInputs, 0, 2001, buffer); }},
        {"bits by function 3", [&] { return link.readBits(1, 3, 0, 1, buffer); }},
        {"0 registers", [&] { return link.readRegisters(1, 3, 0, 0, buffer); }},
        {"126 registers", [&] { return link.readRegisters(1, 4, 0, 126, buffer); }},
        {"registers by function 2", [&] { return link.readRegisters(1, 2, 0, 1, buffer); }},
        {"0 coils written", [&] { return link.writeMultipleCoils(1, 0, 0, data.data()); }},
        {"1969 coils written", [&] { return link.writeMultipleCoils(1, 0, 1969, data.data()); }},
        {"coils from nowhere", [&] { return link.writeMultipleCoils(1, 0, 8, nullptr); }},
        {"read 126, write 1",
         [&] { return link.readWriteRegisters(1, 0, 126, buffer, 0, 1, data.data()); }},
        {"read 1, write 122",
         [&] { return link.readWriteRegisters(1, 0, 1, buffer, 0, 122, data.data()); }},
        {"read 0, write 1",
         [&] { return link.readWriteRegisters(1, 0, 0, buffer, 0, 1, data.data()); }},
        {"read 1, write 0",
         [&] { return link.readWriteRegisters(1, 0, 1, buffer, 0, 0, data.data()); }},
    };
    for (const Case& c : refused) EXPECT_EQ(c.call(), rcWrongResponse) << c.name;
    EXPECT_TRUE(device.requests().empty());
    EXPECT_TRUE(device.sink.seen().empty());

    // The largest of each, answered as asked.
    device.script({frame([] {
                       Bytes b{0x02, 250};
                       b.resize(2 + 250, 0xA5);
                       return b;
                   }()),
                   frame([] {
                       Bytes b{0x03, 250};
                       b.resize(2 + 250, 0x5A);
                       return b;
                   }()),
                   frame({0x0F, 0x00, 0x00, 0x07, 0xB0}), frame([] {
                       Bytes b{0x17, 250};
                       b.resize(2 + 250, 0x3C);
                       return b;
                   }())});
    EXPECT_EQ(link.readBits(kUnit, fcReadDiscreteInputs, 0, 2000, buffer), rcOk);
    EXPECT_EQ(buffer[249], 0xA5);
    EXPECT_EQ(link.readRegisters(kUnit, fcReadHoldingRegisters, 0, 125, buffer), rcOk);
    EXPECT_EQ(buffer[249], 0x5A);
    EXPECT_EQ(link.writeMultipleCoils(kUnit, 0, 1968, data.data()), rcOk);
    EXPECT_EQ(link.readWriteRegisters(kUnit, 0, 125, buffer, 0, 121, data.data()), rcOk);
    EXPECT_EQ(buffer[249], 0x3C);
    const std::vector<test::Request> sent = device.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].wire.size(), 7u + 246 + 2);
    EXPECT_EQ(sent[3].wire.size(), 11u + 242 + 2);
}

// A device on a serial line that answers a write after its time-out: the late echo carries the
// value of the write given up on, and would confirm the next write of the same register with a
// value it never set. It must be let go, and the next write gets its own confirmation; so must
// the late registers of a read that timed out.
TEST(ModbusFunctions, ALateAnswerOnTheSerialLineIsNotTakenForTheNextOne) {
    ScriptedSlave slave(ScriptedSlave::Transport::rtu);
    ASSERT_TRUE(slave.ok());
    ModbusLink link;
    ASSERT_EQ(link.serialOpen(slave.devicePath().c_str(), 19200, 0), 1);
    link.setTimes(test::testTimes);
    const int lateMs = static_cast<int>(test::testTimes.rtuAnswerMs) * 13 / 10;
    // Each answers the request it is given, the last try of each late.
    const auto late = [&](const Bytes& pdu) {
        slave.push({Reply::silence()});
        slave.push({Reply::silence()});
        slave.push({Reply::frame(pdu).after(lateMs)});
    };
    late({0x06, 0x00, 0x07, 0x00, 0x01});
    EXPECT_EQ(link.writeSingleRegister(1, 7, 1), rcTimeout);
    slave.push({Reply::frame({0x06, 0x00, 0x07, 0x00, 0x02})});
    EXPECT_EQ(link.writeSingleRegister(1, 7, 2), rcOk);

    late({0x03, 0x04, 0xDE, 0xAD, 0xBE, 0xEF});
    uint8_t buffer[4] = {};
    EXPECT_EQ(link.readRegisters(1, fcReadHoldingRegisters, 0, 2, buffer), rcTimeout);
    slave.push({Reply::frame({0x03, 0x04, 0x00, 0x64, 0x00, 0x65})});
    EXPECT_EQ(link.readRegisters(1, fcReadHoldingRegisters, 100, 2, buffer), rcOk);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x00, 0x64, 0x00, 0x65}));

    const std::vector<test::Request> sent = slave.requests();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[3].pdu, (Bytes{0x06, 0x00, 0x07, 0x00, 0x02}));
    EXPECT_EQ(sent[7].pdu, (Bytes{0x03, 0x00, 0x64, 0x00, 0x02}));
    link.close();
}

} // namespace
