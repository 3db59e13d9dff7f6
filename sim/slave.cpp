#include "sim/slave.h"

#include "comm/byte_order.h"
#include "sim/framing.h"
#include "sim/modbus.h"
#include "sim/module_handler.h"

namespace tarvolin::sim {
namespace {

struct Request {
    uint16_t transactionId = 0;
    uint8_t unit = 0;
    std::span<const uint8_t> pdu;
};

// The PDU is a view into `bytes`, so the frame must outlive the Request. An 8-byte RTU frame gives
// its first byte as unit and the next 5 as PDU; the last 2 are the CRC.
std::optional<Request> decode(Transport transport, std::span<const uint8_t> bytes) {
    Request r;
    if (transport == Transport::Rtu) {
        if (bytes.size() < 4 || bytes.size() > kMaxRtuFrame || !rtuCrcValid(bytes))
            return std::nullopt;
        r.unit = bytes[0];
        r.pdu = bytes.subspan(1, bytes.size() - 3);
        return r;
    }
    const MbapCheck check = checkMbap(bytes);
    // Bytes after the announced length also fail, so a stream must be cut into single frames
    // first.
    if (check.status != MbapStatus::Complete || check.length != bytes.size()) return std::nullopt;
    r.transactionId = getBe16(&bytes[0]);
    r.unit = bytes[6];
    r.pdu = bytes.subspan(kMbapHeader);
    return r;
}

Bytes encode(Transport transport, const Request& request, const Bytes& pdu) {
    return transport == Transport::Rtu ? rtuFrame(request.unit, pdu)
                                       : mbapFrame(request.transactionId, request.unit, pdu);
}

std::optional<Bytes> answer(Station& station, Transport transport, std::span<const uint8_t> bytes) {
    const std::optional<Request> r = decode(transport, bytes);
    if (!r) return std::nullopt;
    const Answer a = handleRequest(station, r->unit, r->pdu);
    if (a.silent) return std::nullopt;
    return encode(transport, *r, a.pdu);
}

// Zero switches a fault off and must be tested before the modulo. With every = 3, counts 3, 6 and
// 9 are due.
bool due(unsigned every, unsigned count) {
    return every != 0 && count % every == 0;
}

} // namespace

std::optional<Bytes> answerRtu(Station& station, std::span<const uint8_t> frame) {
    return answer(station, Transport::Rtu, frame);
}

std::optional<Bytes> answerTcp(Station& station, std::span<const uint8_t> adu) {
    return answer(station, Transport::Tcp, adu);
}

SlaveCore::SlaveCore(StationConfig config, std::span<const uint8_t> stationUnits,
                     std::optional<ModuleConfig> module) {
    if (module) {
        std::erase(config.virtualUnits, module->unit);
        module_.emplace(*module);
    }
    const std::vector<StationConfig> configs = stationConfigs(config, stationUnits);
    stations_.reserve(configs.size());
    for (const StationConfig& c : configs) stations_.emplace_back(c);
}

Station* SlaveCore::stationFor(uint8_t unit) {
    for (Station& s : stations_)
        if (s.answers(unit)) return &s;
    return nullptr;
}

void SlaveCore::setFaults(const FaultConfig& faults) {
    faults_ = faults;
    counted_ = 0;
}

void SlaveCore::traceLine(std::string_view tag, char direction, std::span<const uint8_t> bytes,
                          std::string_view note) {
    if (!trace_) return;
    std::string line(tag);
    line += ' ';
    line += direction;
    line += ' ';
    line += hexBytes(bytes);
    if (!note.empty()) {
        line += "  (";
        line += note;
        line += ')';
    }
    trace_(line);
}

Reply SlaveCore::serve(Transport transport, std::span<const uint8_t> request, int64_t realMs,
                       std::string_view tag) {
    traceLine(tag, '<', request);
    Reply reply;
    const std::optional<Request> r = decode(transport, request);
    if (!r) {
        traceLine(tag, '-', {}, "frame dropped");
        return reply;
    }
    // The first station moves on with every request, as the single station always did; the
    // others and the module when they are asked (a broadcast asks them all).
    const bool broadcast = r->unit == kBroadcastUnit;
    MeasuringModule* const meter =
        !broadcast && module_ && module_->unit() == r->unit ? &*module_ : nullptr;
    Station* target = broadcast || meter ? nullptr : stationFor(r->unit);
    for (Station& s : stations_)
        if (&s == &stations_.front() || &s == target || broadcast) s.advanceTo(realMs);
    if (module_ && (meter || broadcast)) module_->advanceTo(realMs);

    Answer a;
    if ((target || meter) && !r->pdu.empty()) {
        ++counted_;
        if (due(faults_.silentEvery, counted_)) {
            traceLine(tag, '-', {}, "silent by fault");
            return reply;
        }
        if (due(faults_.busyEvery, counted_)) {
            if (target) target->countRequest();
            a = exceptionAnswer(static_cast<uint8_t>(r->pdu[0] & 0x7F), exBusy);
        } else {
            a = meter ? handleModuleRequest(*meter, r->unit, r->pdu)
                      : handleRequest(*target, r->unit, r->pdu);
        }
    } else if (broadcast) {
        for (Station& s : stations_) a = handleRequest(s, r->unit, r->pdu);
        if (module_) a = handleModuleRequest(*module_, r->unit, r->pdu);
    } else {
        a = handleRequest(station(), r->unit, r->pdu);
    }
    if (a.silent) return reply;

    Bytes frame = encode(transport, *r, a.pdu);
    const bool corrupt = transport == Transport::Rtu && due(faults_.corruptEvery, counted_);
    if (corrupt) frame.back() ^= 0xFF;
    traceLine(tag, '>', frame, corrupt ? "CRC corrupted by fault" : "");
    reply.frame = std::move(frame);
    reply.delayMs = faults_.delayMs;
    reply.singleBytes = transport == Transport::Tcp && faults_.singleBytes;
    return reply;
}

} // namespace tarvolin::sim
