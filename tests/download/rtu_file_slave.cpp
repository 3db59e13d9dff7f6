/*
 * Plays a Modbus RTU device on a pseudo-terminal for file writes. The constructor opens the
 * terminal and starts a thread, which gathers bytes into frames, checks their CRC and passes each
 * good one to answer(). That stores the request, asks the script and writes the reply. The script,
 * the requests and the release flag are shared with the test under one mutex; a pipe wakes the
 * thread to end it.
 */
#include "rtu_file_slave.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <map>

#include "comm/crc16.h"

using tarvolin::crc16;

namespace {

constexpr uint8_t writeFileRecord = 21;

// The low byte goes first, as RTU asks. The CRC over a whole frame, its own CRC included, is then
// 0, which serve() uses as its check.
void appendCrc(std::vector<uint8_t>& frame) {
    uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

} // namespace

RtuFileSlave::RtuFileSlave() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(slave_, &raw);
    // Without raw mode the terminal would echo bytes and translate some, such as carriage returns.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    portPath_ = name;
    if (pipe(stopPipe_) != 0) return;
    // Set before the thread starts, so it needs no lock here.
    script_ = [](const FileRecordRequest&, int) { return SlaveAnswer::Echo; };
    thread_ = std::thread([this] { serve(); });
}

RtuFileSlave::~RtuFileSlave() {
    // A held answer has to be let go first, since the thread looks at the stop pipe only between
    // answers. The descriptors are closed after the join, when nothing uses them any more.
    release();
    if (stopPipe_[1] >= 0) (void)!write(stopPipe_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {master_, slave_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0) close(fd);
}

void RtuFileSlave::setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::vector<FileRecordRequest> RtuFileSlave::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RtuFileSlave::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void RtuFileSlave::release() {
    {
        std::lock_guard lock(mutex_);
        // Stays set, so a later Hold is echoed at once.
        released_ = true;
    }
    changed_.notify_all();
}

std::chrono::steady_clock::time_point RtuFileSlave::lastBusyAnswer() {
    std::lock_guard lock(mutex_);
    return lastBusy_;
}

void RtuFileSlave::serve() {
    std::vector<uint8_t> pending;
    for (;;) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        uint8_t chunk[512];
        ssize_t n = read(master_, chunk, sizeof chunk);
        if (n <= 0) continue;
        pending.insert(pending.end(), chunk, chunk + n);
        // address, function 21, request data length, the request data, CRC
        while (pending.size() >= 3) {
            // Header, data and CRC: a 128-byte record has a length byte of 7 + 128 = 135 and a
            // frame of 140 bytes.
            size_t total = 3u + pending[2] + 2u;
            if (pending[1] != writeFileRecord) {
                pending.clear(); // only file writes are expected; drop anything else
                break;
            }
            if (pending.size() < total) break;
            std::vector<uint8_t> frame(pending.begin(), pending.begin() + total);
            pending.erase(pending.begin(), pending.begin() + total);
            if (crc16(frame.data(), frame.size()) == 0) answer(frame);
        }
    }
}

void RtuFileSlave::answer(const std::vector<uint8_t>& frame) {
    FileRecordRequest request;
    request.unit = frame[0];
    request.referenceType = frame[3];
    request.fileNumber = be16(&frame[4]);
    request.recordNumber = be16(&frame[6]);
    request.recordLength = be16(&frame[8]);
    request.data.assign(frame.begin() + 10, frame.end() - 2);
    request.arrived = std::chrono::steady_clock::now();

    SlaveAnswer reply;
    {
        std::unique_lock lock(mutex_);
        int repeats = 0;
        // Counted before the request is stored, so the first one sees 0. clear() starts the count
        // again.
        for (const auto& r : requests_) repeats += r.recordNumber == request.recordNumber;
        // Runs under the mutex, so a script must not call this object's locking methods.
        reply = script_(request, repeats);
        requests_.push_back(request);
        changed_.notify_all();
        if (reply == SlaveAnswer::Hold) {
            // Waiting gives the mutex up, so the test can read the held request and call
            // release().
            changed_.wait(lock, [this] { return released_; });
            reply = SlaveAnswer::Echo;
        }
    }
    std::vector<uint8_t> out;
    switch (reply) {
    case SlaveAnswer::Echo:
        out = frame;
        break;
    case SlaveAnswer::Busy:
        out = {frame[0], static_cast<uint8_t>(writeFileRecord | 0x80), 6};
        appendCrc(out);
        break;
    default:
        return;
    }
    if (reply == SlaveAnswer::Busy) {
        // Taken before the answer goes out: the master cannot have it any earlier.
        std::lock_guard lock(mutex_);
        lastBusy_ = std::chrono::steady_clock::now();
    }
    (void)!write(master_, out.data(), out.size());
}
