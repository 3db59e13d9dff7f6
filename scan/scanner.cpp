#include "scanner.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "comm/clock.h"
#include "comm/frame_length.h"
#include "comm/function_codes.h"
#include "comm/identification.h"
#include "comm/link.h"
#include "comm/requests.h"

namespace tarvolin {

namespace {

// Two digits per byte, high half first, so leading zeros stay: 0x0A becomes "0A".
std::string hexText(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

Framing framingOf(const ModbusLink& link) {
    return link.tcpMode() ? Framing::tcp : Framing::rtu;
}

} // namespace

void askIdentification(ModbusLink& link, uint8_t unit, FoundDevice& device,
                       const std::atomic<bool>* cancelled) {
    const Framing framing = framingOf(link);
    std::vector<uint8_t> answer;
    if (link.exchange(buildReadDeviceId(unit, DeviceIdRead::basic), answer,
                      ModbusLink::Exchange::probe) == rcOk) {
        DeviceIdentity id;
        if (parseDeviceId(pduOfAnswer(unit, fcEncapsulatedInterface, answer, framing), id)) {
            device.deviceId = true;
            device.vendor = id.vendor;
            device.productCode = id.productCode;
            device.revision = id.revision;
        }
    }
    if (cancelled && cancelled->load()) return;
    if (link.exchange(buildReportServerId(unit), answer, ModbusLink::Exchange::probe) == rcOk) {
        ServerId id;
        if (parseServerId(pduOfAnswer(unit, fcReportServerId, answer, framing), id)) {
            device.serverId = true;
            device.serverIdHex = hexText(id.id);
            device.serverText = id.text;
        }
    }
}

// What the threads of one scan share of its progress; callbacks are made under its lock, one
// at a time.
struct Scanner::Progress {
    std::mutex mutex;
    const ScanCallbacks* callbacks = nullptr;
    ScanProgress state;
    // The clock starts when the Progress is made, so opening ports and connecting count as time
    // spent.
    uint64_t startUs = tickUs();
    uint64_t plannedTotalUs = 0;
    uint64_t plannedDoneUs = 0;

    // plannedUs is what the probe was planned to cost, not what it took; timeLeftMs compares the
    // sum of these with the clock.
    void step(const std::string& where, uint8_t unit, uint64_t plannedUs) {
        std::lock_guard lock(mutex);
        ++state.done;
        plannedDoneUs += plannedUs;
        state.where = where;
        state.unit = unit;
        // The difference is unsigned, so it is held at 0 once the done part reaches the total.
        const uint64_t plannedLeft =
            plannedTotalUs > plannedDoneUs ? plannedTotalUs - plannedDoneUs : 0;
        state.leftMs = timeLeftMs(plannedLeft, plannedDoneUs, tickUs() - startUs);
        if (callbacks->progress) callbacks->progress(state);
    }
    // The device list is appended to under the same lock as the counters, which lets the threads
    // of addressScan share one vector.
    void found(std::vector<FoundDevice>& devices, const FoundDevice& device) {
        std::lock_guard lock(mutex);
        devices.push_back(device);
        ++state.found;
        if (callbacks->found) callbacks->found(device);
    }
};

Scanner::Scanner() = default;

// This does not wait for run(), which must have returned before the Scanner is destroyed.
Scanner::~Scanner() {
    cancel();
}

// The flag is set before the lock is taken. A makeLink() that got the lock first has its link in
// the set and cancelled here; one that comes later sees the flag and returns nullptr. The other
// order would let a new link slip through between the two.
void Scanner::cancel() {
    cancelled_ = true;
    std::lock_guard lock(linksMutex_);
    for (const auto& link : links_) link->cancel();
}

std::shared_ptr<ModbusLink> Scanner::makeLink() {
    std::lock_guard lock(linksMutex_);
    // Must be checked under the lock, together with the insertion below, for cancel() to miss no
    // link.
    if (cancelled_) return nullptr;
    auto link = std::make_shared<ModbusLink>();
    link->setTrafficSink(sink_);
    links_.insert(link);
    return link;
}

// Accepts nullptr, so a sweep can call it whether or not it got a link. The close is done outside
// the lock, so cancel() and the other threads need not wait for it.
void Scanner::dropLink(const std::shared_ptr<ModbusLink>& link) {
    if (!link) return;
    link->close();
    std::lock_guard lock(linksMutex_);
    links_.erase(link);
}

// Replaces the two answer times alone; the rest, such as connectMs, keep their defaults or the
// values given for tests.
ProtocolTimes Scanner::timesFor(uint32_t answerMs) const {
    ProtocolTimes times = haveTestTimes_ ? testTimes_ : ProtocolTimes{};
    times.rtuAnswerMs = answerMs;
    times.tcpAnswerMs = answerMs;
    return times;
}

ProbeVerdict Scanner::probe(ModbusLink& link, const ScanRequest& request, uint8_t unit,
                            uint32_t identifyTimeoutMs, FoundDevice& device) {
    std::vector<uint8_t> answer;
    const ResultCode result = link.exchange(
        buildReadInputRegisters(unit, fcReadInputRegisters, kIdentityFirstRegister,
                                kIdentityRegisters, 2 * kIdentityRegisters),
        answer, ModbusLink::Exchange::probe);
    if (result == rcCancelled) return ProbeVerdict::silent;
    const Framing framing = framingOf(link);
    const ProbeVerdict verdict = judgeProbe(unit, fcReadInputRegisters, result, answer, framing);
    if (!isDevice(verdict)) return verdict;
    device.unit = unit;
    device.verdict = verdict;
    device.exceptionCode = probeExceptionCode(unit, fcReadInputRegisters, answer, framing);
    if (verdict == ProbeVerdict::device) {
        const auto pdu = pduOfAnswer(unit, fcReadInputRegisters, answer, framing);
        if (pdu.size() >= 2) readIdentityRegisters(pdu.subspan(2), device);
    }
    if (!request.identify || cancelled_) return verdict;
    // Identification answers are longer than a probe's: on a serial line they get the time the
    // longest frame takes.
    link.setTimes(timesFor(identifyTimeoutMs));
    askIdentification(link, unit, device, &cancelled_);
    return verdict;
}

// An empty address list goes to addressScan, which then starts no thread and finds nothing.
ScanOutcome Scanner::run(const ScanRequest& request, const ScanCallbacks& callbacks) {
    ScanOutcome out;
    if (request.transport == ScanTransport::serial)
        serialScan(request, callbacks, out);
    else if (request.addresses.size() == 1)
        unitSweep(request, callbacks, out);
    else
        addressScan(request, callbacks, out);
    // A failure keeps its own end and error text even when the scan was cancelled as well.
    if (out.end == ScanEnd::finished && cancelled_) out.end = ScanEnd::cancelled;
    return out;
}

void Scanner::serialScan(const ScanRequest& request, const ScanCallbacks& callbacks,
                         ScanOutcome& out) {
    const std::vector<ProbeStep> steps =
        probeOrder(request.mode, request.settings.size(), request.units);
    Progress progress;
    progress.callbacks = &callbacks;
    progress.state.total = steps.size();
    // Uses the same cost per step as the progress report below, so the done part adds up to
    // exactly this total after the last probe.
    for (const ProbeStep& step : steps)
        progress.plannedTotalUs += silentProbeCostUs(request.settings[step.setting], request.latencyMs);
    // One entry per requested setting, in the same order, so step.setting indexes both lists.
    // Settings not reached keep a tally of zero.
    for (const SerialSetting& s : request.settings) out.settings.push_back({s, {}});

    std::shared_ptr<ModbusLink> link;
    // No valid index equals SIZE_MAX, so the first step opens the port.
    size_t open = SIZE_MAX;
    for (const ProbeStep& step : steps) {
        if (cancelled_) break;
        const SerialSetting& setting = request.settings[step.setting];
        const uint32_t probeMs = probeTimeoutMs(setting, kProbeAnswerBytes, request.latencyMs);
        if (step.setting != open) {
            // A port keeps the settings it was opened with: each setting opens it anew.
            dropLink(link);
            link = makeLink();
            // Only a cancelled scan gets no link; run() turns the end into cancelled.
            if (!link) break;
            if (link->serialOpen(request.port.c_str(), setting.baud, setting.parityIndex) != 1) {
                // Saved at once, since building the message may itself change errno.
                const int error = errno;
                out.end = ScanEnd::failed;
                out.error = "Can't open " + request.port + " at " + settingText(setting) + ": " +
                            std::strerror(error);
                break;
            }
            open = step.setting;
        }
        // Set again for every step because probe() may have left the longer identification time on
        // the link.
        link->setTimes(timesFor(probeMs));
        FoundDevice device;
        device.transport = ScanTransport::serial;
        device.address = request.port;
        device.setting = setting;
        const ProbeVerdict verdict =
            probe(*link, request, step.unit,
                  probeTimeoutMs(setting, kLongestAnswerBytes, request.latencyMs), device);
        // A probe cut short says nothing about the line, so it is left out of the tally and the
        // progress.
        if (cancelled_) break;
        out.settings[step.setting].tally.count(verdict);
        progress.step(settingText(setting), step.unit,
                      silentProbeCostUs(setting, request.latencyMs));
        if (isDevice(verdict)) {
            progress.found(out.devices, device);
            if (request.mode == ScanMode::findStation) break;
        }
    }
    dropLink(link);
}

namespace {

// Every transport but rtuOverTcp takes the plain TCP connect; run() sends no serial request here.
// The callers take 1 as success.
int connectFor(ModbusLink& link, ScanTransport transport, const std::string& address) {
    return transport == ScanTransport::rtuOverTcp ? link.rtuOverTcpConnect(address.c_str())
                                                  : link.tcpConnect(address.c_str());
}

} // namespace

void Scanner::unitSweep(const ScanRequest& request, const ScanCallbacks& callbacks,
                        ScanOutcome& out) {
    // Needs at least one address; run() comes here with exactly one.
    const std::string& address = request.addresses.front();
    const uint32_t probeMs = tcpProbeTimeoutMs(request.latencyMs);
    Progress progress;
    progress.callbacks = &callbacks;
    progress.state.total = request.units.size();
    // 247 units at 300 ms each make 74.1 s. The time for the connect is not part of the plan.
    progress.plannedTotalUs = uint64_t{probeMs} * 1000 * request.units.size();
    std::shared_ptr<ModbusLink> link = makeLink();
    if (!link) return;
    link->setTimes(timesFor(probeMs));
    if (connectFor(*link, request.transport, address) != 1) {
        // A connect that fails after cancel() is no error of the address, so the end is left for
        // run() to set.
        if (!cancelled_) {
            out.end = ScanEnd::failed;
            out.error = "Can't connect to " + address;
        }
        dropLink(link);
        return;
    }
    for (const uint8_t unit : request.units) {
        if (cancelled_) break;
        // A gateway that drops the connection is connected to again once.
        if (link->connectionLost() && connectFor(*link, request.transport, address) != 1) {
            // Devices found before the loss stay in the outcome. The reconnect serves the next
            // unit; the one whose probe lost the connection is not asked again.
            out.end = ScanEnd::failed;
            out.error = "Lost the connection to " + address;
            break;
        }
        link->setTimes(timesFor(probeMs));
        FoundDevice device;
        device.transport = request.transport;
        device.address = address;
        const ProbeVerdict verdict = probe(*link, request, unit, probeMs, device);
        if (cancelled_) break;
        progress.step(address, unit, uint64_t{probeMs} * 1000);
        if (isDevice(verdict)) {
            progress.found(out.devices, device);
            if (request.mode == ScanMode::findStation) break;
        }
    }
    dropLink(link);
}

void Scanner::addressScan(const ScanRequest& request, const ScanCallbacks& callbacks,
                          ScanOutcome& out) {
    const uint32_t probeMs = tcpProbeTimeoutMs(request.latencyMs);
    Progress progress;
    progress.callbacks = &callbacks;
    progress.state.total = request.addresses.size() * request.units.size();
    progress.plannedTotalUs =
        (uint64_t{request.connectTimeoutMs} * request.addresses.size() +
         uint64_t{probeMs} * progress.state.total) * 1000 / std::max(1u, request.parallel);
    // Handing out indexes by an atomic increment gives each address to one thread, and an index
    // past the end tells a thread to stop.
    std::atomic<size_t> next{0};
    std::atomic<bool> stationFound{false};
    // Filled through progress.found() under its lock, and read without it only after the threads
    // are joined.
    std::vector<FoundDevice> found;
    const auto worker = [&] {
        for (;;) {
            const size_t i = next++;
            if (i >= request.addresses.size() || cancelled_ || stationFound) return;
            const std::string& address = request.addresses[i];
            std::shared_ptr<ModbusLink> link = makeLink();
            if (!link) return;
            ProtocolTimes times = timesFor(probeMs);
            // Must be on the link before the connect, which is the wait it limits.
            times.connectMs = request.connectTimeoutMs;
            link->setTimes(times);
            const bool connected = connectFor(*link, request.transport, address) == 1;
            for (const uint8_t unit : request.units) {
                if (cancelled_ || stationFound) break;
                ProbeVerdict verdict = ProbeVerdict::silent;
                FoundDevice device;
                device.transport = request.transport;
                device.address = address;
                // Units of an address that did not connect, or lost its connection, are not probed
                // but still reported as steps, so done can reach total.
                if (connected && !link->connectionLost()) {
                    link->setTimes(times);
                    verdict = probe(*link, request, unit, probeMs, device);
                }
                if (cancelled_) break;
                progress.step(address, unit, uint64_t{probeMs} * 1000);
                // Threads already probing when stationFound is set may still add a device, so
                // findStation can return more than one here.
                if (isDevice(verdict)) {
                    progress.found(found, device);
                    if (request.mode == ScanMode::findStation) stationFound = true;
                }
            }
            dropLink(link);
        }
    };
    // At least one thread even if parallel is 0, and no more than there are addresses: parallel 8
    // with 3 addresses starts 3.
    const unsigned threads = static_cast<unsigned>(
        std::min<size_t>(std::max(1u, request.parallel), request.addresses.size()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    // The workers hold references to locals of this function, so all must end before it reads
    // `found` or returns.
    for (std::thread& t : pool) t.join();
    // In the order of the addresses, whichever thread found them first.
    std::stable_sort(found.begin(), found.end(), [&](const FoundDevice& a, const FoundDevice& b) {
        // Devices of one address compare equal, and the stable sort keeps them in the order they
        // were found, which is the order of the units.
        const auto at = [&](const FoundDevice& d) {
            return std::find(request.addresses.begin(), request.addresses.end(), d.address);
        };
        return at(a) < at(b);
    });
    out.devices = std::move(found);
}

} // namespace tarvolin
