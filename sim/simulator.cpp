#include "sim/simulator.h"

#include "sim/endpoints.h"
#include "sim/fleet_addresses.h"
#include "sim/framing.h"
#include "sim/terminal_line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tarvolin::sim {
namespace {

// A pseudo-terminal has no baud rate: a master writes a request in consecutive calls without
// a pause, so 15 ms of silence ends any frame whose length its function code does not give,
// and leaves most of the master's 375-ms answer window.
constexpr int64_t kRtuSilenceMs = 15;
// With no program on the terminal side the master side reports a hang-up at once; look again
// after this long instead of spinning.
constexpr int64_t kPtyIdleRetryMs = 20;
// Pacing of single-byte answers, so that the client really receives them one by one.
constexpr int64_t kSingleBytePaceMs = 1;
constexpr std::size_t kMaxClients = 64;
// A fleet is read by many connections at once, to many stations: at least this many, and as
// many as a client reading every station at once, with some to spare, needs.
constexpr std::size_t kMaxFleetClients = 512;
std::size_t fleetClientLimit(std::size_t stations) {
    return std::max(kMaxFleetClients, stations + 64);
}
// Descriptors a fleet keeps in hand beside its sockets and connections: the loop's own, and
// what the process it runs in opens meanwhile.
constexpr std::size_t kSpareDescriptors = 32;
// Listening sockets of a fleet taken from the epoll set in one look; the rest come next round.
constexpr int kFleetEventsPerLook = 64;
constexpr std::size_t kMaxQueuedBytes = 64 * 1024;
constexpr std::size_t kReadChunk = 4096;

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t utcMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct Outgoing {
    Bytes bytes;
    std::size_t sent = 0;
    int64_t dueMs = 0;
    bool singleBytes = false;
    bool closeAfter = false;
};

// Answers waiting for their time and for room in the descriptor.
struct OutQueue {
    std::deque<Outgoing> items;
    std::size_t bytes = 0;

    void push(Outgoing o) {
        bytes += o.bytes.size();
        items.push_back(std::move(o));
    }
    bool writable(int64_t now) const { return !items.empty() && items.front().dueMs <= now; }
    // Earliest time something is due, or -1.
    int64_t nextDue() const { return items.empty() ? -1 : items.front().dueMs; }
    enum class Flush { Idle, Blocked, Close, Failed };
    Flush flush(int fd, int64_t now, bool socket) {
        while (writable(now)) {
            Outgoing& o = items.front();
            const std::size_t want = o.singleBytes ? 1 : o.bytes.size() - o.sent;
            const ssize_t n = socket ? send(fd, o.bytes.data() + o.sent, want, MSG_NOSIGNAL)
                                     : write(fd, o.bytes.data() + o.sent, want);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    return Flush::Blocked;
                return Flush::Failed;
            }
            o.sent += static_cast<std::size_t>(n);
            if (o.sent < o.bytes.size()) {
                if (o.singleBytes) o.dueMs = now + kSingleBytePaceMs;
                continue;
            }
            const bool close = o.closeAfter;
            bytes -= o.bytes.size();
            items.pop_front();
            if (close) return Flush::Close;
        }
        return Flush::Idle;
    }
};

struct Client {
    int fd = -1;
    unsigned id = 0;
    std::size_t core = 0;   // the station (of a fleet) whose address it connected to
    std::string tag;        // who it is in the trace
    bool rtu = false;       // RTU frames over the connection instead of MBAP
    int64_t lastByteMs = 0; // RTU: when the last request byte came
    Bytes in;
    OutQueue out;
    unsigned answers = 0;
    bool closing = false; // no more requests are read; closed once the last answer is out
    bool dead = false;
};

} // namespace

struct Simulator::Loop {
    Simulator& sim;
    int listenFd = -1;
    int rtuListenFd = -1;
    int ptyFd = -1;  // answering on the pseudo-terminal
    int playFd = -1; // the pseudo-terminal a bus playback writes to; the loop leaves it alone
    int wake[2] = {-1, -1};
    // A fleet's listening sockets, station i's at [i], and the epoll set that holds them all:
    // the loop polls the set as one descriptor, so that a round costs the connections, not the
    // stations.
    std::vector<int> fleetListenFds;
    int fleetPollFd = -1;
    std::atomic<bool> stopping{false};
    std::list<Client> clients;
    unsigned nextClientId = 1;

    Bytes rtuIn;
    int64_t rtuLastByteMs = 0;
    OutQueue ptyOut;
    int64_t ptyIdleUntil = 0;

    explicit Loop(Simulator& s) : sim(s) {}
    ~Loop() {
        for (Client& c : clients) close(c.fd);
        for (int fd : fleetListenFds) close(fd);
        for (int fd : {listenFd, rtuListenFd, ptyFd, playFd, fleetPollFd, wake[0], wake[1]})
            if (fd >= 0) close(fd);
    }

    Reply serve(Transport t, std::size_t core, std::span<const uint8_t> request,
                const std::string& tag) {
        std::lock_guard<std::mutex> lock(sim.mutex_);
        return sim.cores_[core].serve(t, request, utcMs(), tag);
    }
    FaultConfig faults(std::size_t core) {
        std::lock_guard<std::mutex> lock(sim.mutex_);
        return sim.cores_[core].faults();
    }

    void run();
    void acceptClients(int fd, bool rtu, std::size_t core);
    void acceptFleet();
    void readClient(Client& c, int64_t now);
    void readPty(int64_t now);
    void takeRtuFrames(int64_t now, bool silence);
    Bytes onTheLine(const Bytes& frame);
    // Takes the complete RTU requests from `in` and hands each answer to `answer`; with
    // `silence` the line has been quiet, which ends a frame its function code does not size.
    void takeRtuFrames(Bytes& in, std::size_t core, const std::string& tag, bool silence,
                       const std::function<void(const Reply&)>& answer);
    void queueAnswer(Client& c, const Reply& r, const FaultConfig& faults, int64_t now);
    void flushClient(Client& c, int64_t now);
};

void Simulator::Loop::run() {
    std::vector<pollfd> fds;
    while (!stopping.load()) {
        int64_t now = steadyMs();
        fds.clear();
        fds.push_back({wake[0], POLLIN, 0});
        if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
        if (rtuListenFd >= 0) fds.push_back({rtuListenFd, POLLIN, 0});
        if (fleetPollFd >= 0) fds.push_back({fleetPollFd, POLLIN, 0});
        const bool ptyPolled = ptyFd >= 0 && now >= ptyIdleUntil;
        if (ptyPolled)
            fds.push_back(
                {ptyFd, static_cast<short>(POLLIN | (ptyOut.writable(now) ? POLLOUT : 0)), 0});
        for (Client& c : clients) {
            short events = c.closing ? 0 : POLLIN;
            if (c.out.writable(now)) events |= POLLOUT;
            fds.push_back({c.fd, events, 0});
        }

        // Wake for the next answer that comes due, the end of a frame by silence, or the
        // next look at an idle terminal.
        int64_t deadline = -1;
        auto consider = [&](int64_t t) {
            if (t >= 0 && (deadline < 0 || t < deadline)) deadline = t;
        };
        for (const Client& c : clients) {
            if (!c.out.writable(now)) consider(c.out.nextDue());
            if (c.rtu && !c.in.empty()) consider(c.lastByteMs + kRtuSilenceMs);
        }
        if (!ptyOut.writable(now)) consider(ptyOut.nextDue());
        if (!rtuIn.empty()) consider(rtuLastByteMs + kRtuSilenceMs);
        if (ptyFd >= 0 && !ptyPolled) consider(ptyIdleUntil);
        const int timeout =
            deadline < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - now));

        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        now = steadyMs();

        std::size_t i = 0;
        if (fds[i++].revents & POLLIN) {
            char drain[64];
            while (read(wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (stopping.load()) break;
        if (listenFd >= 0 && (fds[i++].revents & POLLIN)) acceptClients(listenFd, false, 0);
        if (rtuListenFd >= 0 && (fds[i++].revents & POLLIN)) acceptClients(rtuListenFd, true, 0);
        if (fleetPollFd >= 0 && (fds[i++].revents & POLLIN)) acceptFleet();
        if (ptyPolled) {
            const short re = fds[i++].revents;
            if (re & POLLIN)
                readPty(now);
            else if (re & (POLLHUP | POLLERR))
                ptyIdleUntil = now + kPtyIdleRetryMs;
        }
        for (Client& c : clients) {
            if (i >= fds.size() || fds[i].fd != c.fd) break; // accepted in this round
            const short re = fds[i++].revents;
            if (re & POLLIN)
                readClient(c, now);
            else if (re & (POLLHUP | POLLERR | POLLNVAL))
                c.dead = true;
        }
        if (!rtuIn.empty() && now - rtuLastByteMs >= kRtuSilenceMs) takeRtuFrames(now, true);
        for (Client& c : clients) {
            if (c.dead || !c.rtu || c.closing || c.in.empty() || now - c.lastByteMs < kRtuSilenceMs)
                continue;
            const FaultConfig f = faults(c.core);
            takeRtuFrames(c.in, c.core, c.tag, true,
                          [&](const Reply& r) { queueAnswer(c, r, f, now); });
        }
        if (ptyFd >= 0 && ptyOut.flush(ptyFd, now, false) == OutQueue::Flush::Blocked &&
            ptyOut.bytes > kMaxQueuedBytes)
            ptyOut = OutQueue{}; // nobody reads the terminal
        for (Client& c : clients)
            if (!c.dead) flushClient(c, now);
        for (auto it = clients.begin(); it != clients.end();) {
            if (it->dead) {
                close(it->fd);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
        sim.clients_.store(clients.size());
    }
}

void Simulator::Loop::acceptClients(int listener, bool rtu, std::size_t core) {
    const std::size_t maxClients =
        sim.fleet() ? fleetClientLimit(sim.stationAddresses().size()) : kMaxClients;
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (clients.size() >= maxClients) {
            close(fd);
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Client c;
        c.fd = fd;
        c.id = nextClientId++;
        c.core = core;
        c.rtu = rtu;
        c.tag = (rtu ? "rtu-tcp#" : "tcp#") + std::to_string(c.id);
        if (sim.fleet()) c.tag = sim.stationAddresses_[core] + " " + c.tag;
        clients.push_back(std::move(c));
    }
}

void Simulator::Loop::acceptFleet() {
    epoll_event ready[kFleetEventsPerLook];
    const int n = epoll_wait(fleetPollFd, ready, kFleetEventsPerLook, 0);
    for (int k = 0; k < n; ++k) {
        const std::size_t station = ready[k].data.u32;
        acceptClients(fleetListenFds[station], false, station);
    }
}

void Simulator::Loop::readClient(Client& c, int64_t now) {
    uint8_t buf[kReadChunk];
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        c.dead = true;
        return;
    }
    if (n < 0) return;
    c.in.insert(c.in.end(), buf, buf + n);
    const FaultConfig f = faults(c.core);
    if (c.rtu) {
        c.lastByteMs = now;
        if (c.closing) return;
        takeRtuFrames(c.in, c.core, c.tag, false,
                      [&](const Reply& r) { queueAnswer(c, r, f, now); });
        return;
    }
    if (c.closing) return;
    const bool modbus = takeTcpRequests(c.in, [&](std::span<const uint8_t> request) {
        queueAnswer(c, serve(Transport::Tcp, c.core, request, c.tag), f, now);
        return !c.closing && !c.dead;
    });
    if (!modbus) c.dead = true;
}

void Simulator::Loop::queueAnswer(Client& c, const Reply& r, const FaultConfig& faults,
                                  int64_t now) {
    if (!r.frame || c.closing || c.dead) return;
    Outgoing o;
    o.bytes = *r.frame;
    o.dueMs = now + r.delayMs;
    // A device server writes what comes off its serial line as it comes: in pieces.
    o.singleBytes = r.singleBytes || (c.rtu && faults.singleBytes);
    if (faults.closeAfter != 0 && ++c.answers >= faults.closeAfter) {
        o.closeAfter = true;
        c.closing = true;
    }
    c.out.push(std::move(o));
    // A client that sends and never reads is not allowed to pile up memory.
    if (c.out.bytes > kMaxQueuedBytes) c.dead = true;
}

void Simulator::Loop::flushClient(Client& c, int64_t now) {
    switch (c.out.flush(c.fd, now, true)) {
    case OutQueue::Flush::Close:
    case OutQueue::Flush::Failed:
        c.dead = true;
        break;
    case OutQueue::Flush::Idle:
    case OutQueue::Flush::Blocked:
        break;
    }
}

void Simulator::Loop::readPty(int64_t now) {
    uint8_t buf[kReadChunk];
    const ssize_t n = read(ptyFd, buf, sizeof buf);
    if (n <= 0) {
        // EIO: the terminal side has just been closed.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) ptyIdleUntil = now + kPtyIdleRetryMs;
        return;
    }
    rtuIn.insert(rtuIn.end(), buf, buf + n);
    rtuLastByteMs = now;
    takeRtuFrames(now, false);
}

void Simulator::Loop::takeRtuFrames(int64_t now, bool silence) {
    takeRtuFrames(rtuIn, 0, "rtu", silence, [&](const Reply& r) {
        if (r.frame) ptyOut.push({onTheLine(*r.frame), 0, now + r.delayMs, false, false});
    });
}

// What the program on the terminal side reads of an answer: the answer itself, or, when it has
// set its line otherwise than the station runs it, what its UART would make of it.
Bytes Simulator::Loop::onTheLine(const Bytes& frame) {
    const std::optional<LineSettings>& device = sim.options_.ptyLine;
    TerminalLine master;
    if (!device || !readTerminalLine(ptyFd, master) ||
        lineMatches(master, *device) == LineMatch::same)
        return frame;
    const unsigned burst = ++sim.garbageBursts_;
    Bytes garbage = lineGarbage(garbageLength(frame.size(), master.baud, *device), burst);
    std::lock_guard<std::mutex> lock(sim.mutex_);
    sim.cores_[0].traceLine("rtu", '~', garbage,
                        "the line is at " + lineText(master) + ", the station at " +
                            lineText(*device));
    return garbage;
}

void Simulator::Loop::takeRtuFrames(Bytes& in, std::size_t core, const std::string& tag,
                                    bool silence,
                                    const std::function<void(const Reply&)>& answer) {
    takeRtuRequests(in, silence, [&](std::span<const uint8_t> frame, bool intact) {
        // A frame with a bad CRC still goes to the station, for the trace; it gets no answer.
        const Reply reply = serve(Transport::Rtu, core, frame, tag);
        if (intact) answer(reply);
    });
}

namespace {

// A station whose start time was not given starts now.
StationConfig startingNow(StationConfig config) {
    if (config.startMs == 0) config.startMs = utcMs();
    return config;
}

} // namespace

Simulator::Simulator(SimulatorOptions options) : options_(std::move(options)) {
    const StationConfig first = startingNow(options_.station);
    // A fleet's modules, like its stations, each say a serial number of their own.
    const auto module = [&](std::size_t index) -> std::optional<ModuleConfig> {
        if (!options_.moduleUnit) return std::nullopt;
        ModuleConfig m;
        m.unit = *options_.moduleUnit;
        m.startMs = first.startMs;
        m.serial += static_cast<uint32_t>(index);
        return m;
    };
    if (fleet()) {
        cores_.reserve(options_.stations);
        for (unsigned i = 0; i < options_.stations; ++i)
            cores_.emplace_back(fleetStationConfig(first, i), std::span<const uint8_t>{},
                                module(i));
        const FleetPlan plan = planFleet(options_.tcpBase, options_.stations);
        if (plan.status == FleetPlanStatus::ok)
            for (unsigned i = 0; i < options_.stations; ++i)
                stationAddresses_.push_back(fleetAddress(plan, i));
    } else {
        cores_.emplace_back(first, options_.stationUnits, module(0));
    }
    for (std::size_t core = 0; core < cores_.size(); ++core) {
        cores_[core].setFaults(options_.faults);
        for (Station& station : cores_[core].stations()) {
            station.setDownloadHook(
                [this, core](const DownloadImage& image) { storeImage(image, core); });
            // The first station speaks as the single station always did; the others of a line
            // say which unit, a fleet's stations where they listen.
            std::string who;
            if (core < stationAddresses_.size())
                who = stationAddresses_[core] + ": ";
            else if (&station != &cores_[core].station())
                who = "unit " + std::to_string(station.unit()) + ": ";
            station.setNotifier([this, who](std::string_view text) {
                if (notifier_) notifier_(who + std::string(text));
            });
        }
    }
}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start(std::string& error) {
    if (loop_) return true;
    auto loop = std::make_unique<Loop>(*this);
    if (pipe2(loop->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = "cannot create a pipe";
        return false;
    }
    if (fleet()) {
        if (!openFleet(*loop, error)) return false;
    } else if (options_.tcp) {
        loop->listenFd = listenTcp(options_.tcpHost, options_.tcpPort, tcpPort_, error);
        if (loop->listenFd < 0) return false;
    }
    if (options_.rtuTcp) {
        loop->rtuListenFd =
            listenTcp(options_.rtuTcpHost, options_.rtuTcpPort, rtuTcpPort_, error);
        if (loop->rtuListenFd < 0) return false;
    }
    if (options_.pty) {
        int& fd = options_.playBus ? loop->playFd : loop->ptyFd;
        fd = openPty(ptyPath_, error);
        if (fd < 0) return false;
        if (!options_.ptyLink.empty() && !makeLink(ptyPath_, options_.ptyLink, error)) return false;
    }
    auto playback = options_.pty && options_.playBus
                        ? std::make_unique<BusPlayback>(*options_.playBus, playedUnits())
                        : nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t now = utcMs();
        for (SlaveCore& core : cores_) {
            for (Station& station : core.stations()) station.advanceTo(now);
            if (MeasuringModule* m = core.module()) m->advanceTo(now);
        }
    }
    const int playFd = loop->playFd;
    loop_ = std::move(loop);
    thread_ = std::thread([this] { loop_->run(); });
    if (playback && !playback->start(playFd, [this] { playbackDone(); })) {
        error = "cannot start the bus playback";
        stop();
        return false;
    }
    playback_ = std::move(playback);
    return true;
}

bool Simulator::openFleet(Loop& loop, std::string& error) {
    if (options_.pty || options_.rtuTcp || options_.stationUnits.size() != 1 ||
        options_.stationUnits[0] != kStationUnit) {
        error = "a fleet serves Modbus TCP only, each station at unit " +
                std::to_string(kStationUnit) +
                ": no pseudo-terminal, RTU over TCP or further station units";
        return false;
    }
    const FleetPlan plan = planFleet(options_.tcpBase, options_.stations);
    if (plan.status != FleetPlanStatus::ok) {
        error = "the fleet's addresses: " + fleetPlanError(plan, options_.tcpBase);
        return false;
    }
    const std::size_t clients = fleetClientLimit(plan.count);
    if (!reserveDescriptors(plan.count + clients + kSpareDescriptors, error)) {
        error = std::to_string(plan.count) + " stations and " + std::to_string(clients) +
                " connections: " + error;
        return false;
    }
    loop.fleetPollFd = epoll_create1(EPOLL_CLOEXEC);
    if (loop.fleetPollFd < 0) {
        error = std::string("cannot create an epoll set: ") + std::strerror(errno);
        return false;
    }
    loop.fleetListenFds.reserve(plan.count);
    for (unsigned i = 0; i < plan.count; ++i) {
        uint16_t bound = 0;
        const int fd = listenTcp(fleetHost(plan, i), plan.port, bound, error);
        if (fd < 0) {
            error = "station " + std::to_string(i) + ": " + error;
            return false;
        }
        loop.fleetListenFds.push_back(fd);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = i;
        if (epoll_ctl(loop.fleetPollFd, EPOLL_CTL_ADD, fd, &e) != 0) {
            error = "station " + std::to_string(i) + ": cannot watch its socket: " +
                    std::strerror(errno);
            return false;
        }
    }
    tcpPort_ = plan.port;
    return true;
}

std::vector<uint8_t> Simulator::playedUnits() const {
    std::vector<uint8_t> units = options_.stationUnits;
    units.insert(units.end(), options_.station.virtualUnits.begin(),
                 options_.station.virtualUnits.end());
    return units;
}

void Simulator::playbackDone() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (notifier_) notifier_("bus playback finished");
    }
    if (playbackFinished_) playbackFinished_();
}

void Simulator::stop() {
    if (!loop_) return;
    if (playback_) playback_->stop(); // before the loop, which holds its terminal
    loop_->stopping.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(loop_->wake[1], &byte, 1);
    if (thread_.joinable()) thread_.join();
    loop_.reset();
    if (options_.pty && !options_.ptyLink.empty()) removeLink(ptyPath_, options_.ptyLink);
    clients_.store(0);
}

void Simulator::setFaults(const FaultConfig& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (SlaveCore& core : cores_) core.setFaults(faults);
}

void Simulator::setTrace(std::function<void(std::string_view)> trace) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (SlaveCore& core : cores_) core.setTrace(trace);
}

void Simulator::setNotifier(std::function<void(std::string_view)> notifier) {
    std::lock_guard<std::mutex> lock(mutex_);
    notifier_ = std::move(notifier);
}

void Simulator::setPlaybackFinished(std::function<void()> finished) {
    std::lock_guard<std::mutex> lock(mutex_);
    playbackFinished_ = std::move(finished);
}

std::optional<DownloadImage> Simulator::lastDownload() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cores_.front().station().lastDownload();
}

void Simulator::storeImage(const DownloadImage& image, std::size_t core) {
    if (options_.storeDir.empty()) return;
    // A fleet's stations each keep their own.
    const std::string station = fleet() ? "station" + std::to_string(core) + "-" : "";
    const std::string path =
        options_.storeDir + "/" + station + "file" + std::to_string(image.file) + ".bin";
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(image.bytes.data(), 1, image.bytes.size(), f) == image.bytes.size();
        ok = std::fclose(f) == 0 && ok;
    }
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (notifier_) notifier_(ok ? "stored " + path : "cannot store " + path);
}

} // namespace tarvolin::sim
