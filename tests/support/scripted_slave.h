// A Modbus slave for tests, on a pseudo-terminal (RTU), a loopback TCP listener (Modbus TCP), or
// a loopback TCP listener that takes and answers RTU frames (a serial device server). It records
// every request exactly as it arrived and answers each one from a script; requests beyond the
// script go to a handler, by default okReply().
//
//   ScriptedSlave slave(ScriptedSlave::Transport::rtu);
//   slave.push({Reply::frame({0x04, 0x02, 0x12, 0x34}).withBadCrc()});   // first request
//   slave.push({Reply::silence()});                                       // second request
//   serialOpen(slave.devicePath().c_str(), 19200, 0);
//   ... run transactions ...
//   slave.requests()  // what the engine sent
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"

namespace tarvolin::test {

using Bytes = std::vector<uint8_t>;

struct Request {
    Bytes wire;                 // as received: RTU with its CRC, TCP with its MBAP header
    uint8_t unit = 0;           // slave address / unit id
    Bytes pdu;                  // function code and data
    uint16_t transactionId = 0; // TCP only
    bool crcOk = true;          // RTU only
};

// One write of the slave. A frame is completed for the transport: the RTU CRC is appended,
// the TCP MBAP header put in front with the request's transaction id.
struct Reply {
    enum class Kind { frame, raw, silence, close };
    Kind kind = Kind::frame;
    Bytes bytes;                         // frame: function code and data; raw: exact wire bytes
    std::optional<uint8_t> unit;         // frame: an address other than the request's
    bool badCrc = false;                 // RTU: low CRC byte inverted
    int transactionIdOffset = 0;         // TCP: -1 answers the request before this one
    uint16_t protocolId = 0;             // TCP
    std::optional<uint16_t> lengthField; // TCP: a length other than the true one
    bool split = false;                  // one byte per write, 1 ms apart
    bool afterDeviceRead = false;        // RTU: first wait until the engine has read all
    int delayMs = 0;                     // silence before the write

    static Reply frame(Bytes pdu);
    static Reply exception(uint8_t functionCode, uint8_t code);
    static Reply raw(Bytes wireBytes);
    static Reply silence();
    static Reply close(); // TCP: the slave closes the connection

    Reply fromUnit(uint8_t address) const;
    Reply withBadCrc() const;
    Reply late() const; // TCP: carries the previous request's transaction id
    Reply withProtocolId(uint16_t id) const;
    Reply withLengthField(uint16_t length) const;
    Reply splitBytes() const;
    Reply after(int ms) const;
    // RTU: the line falls silent for ms after the engine has read everything before this.
    Reply afterSilence(int ms) const;
};

// The writes that answer one request, in order; empty means silence.
using Answer = std::vector<Reply>;

// A correct positive answer: function 4 returns register n = n (its own address), 16 echoes
// start and quantity, 21 echoes the request, 20 returns the requested number of registers with
// record data byte k = k & 0xFF. Other functions get exception 1.
Reply okReply(const Request& request);

// Wire forms, for building expectations.
Bytes rtuFrame(uint8_t unit, const Bytes& pdu); // with CRC, low byte first
Bytes mbapFrame(uint16_t transactionId, uint8_t unit, const Bytes& pdu);

class ScriptedSlave {
public:
    enum class Transport { rtu, tcp, rtuOverTcp };
    using Handler = std::function<Answer(const Request&)>;

    explicit ScriptedSlave(Transport transport);
    ~ScriptedSlave();
    ScriptedSlave(const ScriptedSlave&) = delete;
    ScriptedSlave& operator=(const ScriptedSlave&) = delete;

    bool ok() const;
    std::string devicePath() const;             // RTU: the port for serialOpen
    PtyPair* pty() const { return pty_.get(); } // RTU: the line itself, e.g. to add noise
    uint16_t port() const;                      // TCP: the listener's port on 127.0.0.1
    std::string tcpAddress() const;             // TCP: "127.0.0.1:port" for tcpConnect

    // Answers for the next requests, in order, after those already scripted.
    void push(Answer answer);
    // Answers requests once the script is used up.
    void setHandler(Handler handler);

    std::vector<Request> requests() const;
    size_t requestCount() const;
    // Waits until at least n requests have arrived; false on time-out.
    bool waitForRequests(size_t n, int timeoutMs) const;
    // Waits until the script is used up and the last answer is written; false on time-out.
    bool waitScriptDone(int timeoutMs) const;

    // Stops the slave; the destructor does so too.
    void stop();

private:
    void run();
    void serveRtu();
    void serveTcp();
    size_t takeRequests(Bytes& pending, bool tcp);
    void answer(const Request& request, int fd, bool tcp);
    bool write(int fd, const Bytes& bytes, bool split);
    // The slave listens on a socket (Modbus TCP, or RTU frames over TCP).
    bool overSocket() const { return transport_ != Transport::rtu; }

    Transport transport_;
    std::unique_ptr<PtyPair> pty_;
    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
    int wake_[2] = {-1, -1};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Answer> script_;
    bool answering_ = false;
    Handler handler_;
    std::vector<Request> requests_;
    std::thread thread_;
};

} // namespace tarvolin::test
