#include "app/pages/device_poll_timing.h"

#include "comm/line_settings.h"
#include "comm/requests.h"

#include <algorithm>

namespace tarvolin {

namespace {

constexpr int kBitsPerCharacter = 11;
// Address, function, byte count, CRC around the data of a read's answer; address, function,
// start, quantity and CRC of a read request or a single write's echo.
constexpr int kReadAnswerFrame = 5;
constexpr int kFixedFrame = 8;
// A multiple write: address, function, start, quantity, byte count, CRC.
constexpr int kMultipleWriteFrame = 9;
// An exception answer: address, function, code, CRC. No answer is shorter.
constexpr int kExceptionFrame = 5;

int dataBytes(RegisterTable table, uint16_t count) {
    return tableInfo(table).bits ? packedBitBytes(count) : 2 * count;
}

} // namespace

RequestShape readShape(RegisterTable table, uint16_t count) {
    return {kFixedFrame, std::max(kExceptionFrame, kReadAnswerFrame + dataBytes(table, count))};
}

RequestShape singleWriteShape() {
    return {kFixedFrame, kFixedFrame};
}

RequestShape multipleWriteShape(RegisterTable table, uint16_t count) {
    return {kMultipleWriteFrame + dataBytes(table, count), kFixedFrame};
}

int64_t wireUs(int bytes, uint32_t baud) {
    return static_cast<int64_t>(wireTimeUs(baud, kBitsPerCharacter, static_cast<size_t>(bytes)));
}

ProtocolTimes requestTimes(const LineTiming& line, const RequestShape& shape) {
    ProtocolTimes t = line.times;
    // The answer time-out counts from the moment the request has left the line, so it holds
    // the answer's own time on the wire.
    const auto answerMs = uint32_t((wireUs(shape.answerBytes, line.baud) + 999) / 1000);
    t.rtuAnswerMs = std::min(line.times.rtuAnswerMs, answerMs + kDeviceTurnaroundMs);
    t.quietLimitMs = std::min(line.times.quietLimitMs, kDeviceQuietLimitMs);
    t.tcpAnswerMs = std::min(line.times.tcpAnswerMs, kDeviceNetworkAnswerMs);
    return t;
}

int64_t worstCaseUs(const LineTiming& line, const RequestShape& shape) {
    const ProtocolTimes t = requestTimes(line, shape);
    switch (line.carrier) {
    case LineCarrier::serial:
        return int64_t(t.quietLimitMs) * 1000 + wireUs(shape.requestBytes, line.baud) +
               2 * int64_t(t.rtuAnswerMs) * 1000;
    case LineCarrier::rtuOverTcp:
        return 2 * int64_t(t.tcpAnswerMs) * 1000;
    case LineCarrier::modbusTcp:
        return int64_t(t.tcpAnswerMs) * 1000;
    }
    return 0;
}

int tickMarginMs(int intervalMs) {
    return intervalMs / 20 + 10;
}

bool fitsBeforeTick(int64_t worstUs, std::optional<int> msToTick, int intervalMs) {
    if (!msToTick) return true;
    return (worstUs + 999) / 1000 + tickMarginMs(intervalMs) <= *msToTick;
}

PlanSettings linePlanLimits(const PlanSettings& device, const LineTiming& line, int intervalMs) {
    PlanSettings s = device;
    if (line.carrier != LineCarrier::serial) return s;
    const int64_t budgetUs = int64_t(kRequestShare * intervalMs * 1000);
    const auto largest = [&](RegisterTable table, uint16_t most) {
        // The worst case grows with the count: the largest that keeps within the budget, and
        // one at least, which the plan needs to read anything.
        uint16_t low = 1, high = most;
        if (worstCaseUs(line, readShape(table, most)) <= budgetUs) return most;
        while (low < high) {
            const auto mid = uint16_t((low + high + 1) / 2);
            if (worstCaseUs(line, readShape(table, mid)) <= budgetUs)
                low = mid;
            else
                high = uint16_t(mid - 1);
        }
        return low;
    };
    s.maxRegisters = largest(RegisterTable::holdingRegister, device.maxRegisters);
    s.maxBits = largest(RegisterTable::coil, device.maxBits);
    return s;
}

std::optional<std::size_t> nextInTurn(const std::vector<bool>& wanting, std::size_t last) {
    const std::size_t n = wanting.size();
    for (std::size_t step = 1; step <= n; ++step) {
        const std::size_t i = (last + step) % n;
        if (wanting[i]) return i;
    }
    return std::nullopt;
}

} // namespace tarvolin
