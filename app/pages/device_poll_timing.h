// When a request of the register workbench may go on the station's line: between the
// station's ticks, so that the tick keeps its timing.
//
// The rule. A workbench request is tried once (no retry) with answer time-outs of its own,
// which its answer's time on the wire and a device's turnaround allow, never longer than the
// line's. Its worst case is the time from handing it over to when the next transaction may send:
//
//   serial line    quiet-line limit + request on the wire + 2 × answer time-out
//   RTU over TCP   2 × answer time-out
//   Modbus TCP     answer time-out
//
// On an RTU line (serial or through a serial device server) an answer that has not come in
// time may still arrive: the engine keeps the line deaf for one more answer time-out, and the
// next transaction, the tick's among them, waits that out; hence twice the time-out. Modbus TCP
// tells a late answer by its transaction identifier and waits for nothing.
//
// A request is started only when its worst case, and a margin for the timer's slack and the
// hops between the threads, ends before the station's next tick is due; never while a tick
// runs or is due, and never while the answer to an earlier try may still come (the request,
// tried once, does not wait that out itself). Ticks that run every 100 ms after a remote
// command leave no gap a request fits in: the workbench waits until they are over.
//
// A request must fit in a gap of the normal interval: on a slow serial line the planner is
// given fewer registers a request (linePlanLimits), so that even the longest request's worst
// case is at most kRequestShare of the interval.
#pragma once

#include "comm/protocol_times.h"
#include "workbench/register_table.h"
#include "workbench/request_plan.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvolin {

// What a device is given to answer in, after its answer's wire time; and over a network.
inline constexpr uint32_t kDeviceTurnaroundMs = 100;
inline constexpr uint32_t kDeviceNetworkAnswerMs = 150;
// How long a workbench request waits for a line that never falls quiet before it sends.
inline constexpr uint32_t kDeviceQuietLimitMs = 20;
// The longest request a plan makes takes at most this share of the normal tick interval.
inline constexpr double kRequestShare = 0.6;

enum class LineCarrier { serial, rtuOverTcp, modbusTcp };

struct LineTiming {
    LineCarrier carrier = LineCarrier::serial;
    uint32_t baud = 19200;
    ProtocolTimes times; // the line's own
};

// The bytes of a request and of its longest answer, as RTU frames (address and CRC
// included); over Modbus TCP only the wire's absence matters.
struct RequestShape {
    int requestBytes = 8;
    int answerBytes = 8;
};
RequestShape readShape(RegisterTable table, uint16_t count);
// Function 5 or 6.
RequestShape singleWriteShape();
// Function 15 (coils) or 16 (registers): `count` coils or registers.
RequestShape multipleWriteShape(RegisterTable table, uint16_t count);

// Microseconds `bytes` take on a serial line, eleven bits a character (start, eight data
// bits, parity or a second stop bit, stop), the longest frame a character can have.
int64_t wireUs(int bytes, uint32_t baud);

// The time-outs a request of this shape is tried with.
ProtocolTimes requestTimes(const LineTiming& line, const RequestShape& shape);
// Its worst case, as above, in microseconds.
int64_t worstCaseUs(const LineTiming& line, const RequestShape& shape);

// The slack kept before a tick due every intervalMs: the timer may fire up to a twentieth
// early, and the hop to the link's thread and back takes its time.
int tickMarginMs(int intervalMs);
// Whether a request of that worst case, handed over now, is over before the tick due in
// msToTick; none due (the ticks have stopped): it fits.
bool fitsBeforeTick(int64_t worstUs, std::optional<int> msToTick, int intervalMs);

// The device's plan settings with at most as many registers (bits) a request as fit
// kRequestShare of the normal interval on this line; the device's own where fewer do not
// shorten the request (over TCP) or where all fit.
PlanSettings linePlanLimits(const PlanSettings& device, const LineTiming& line, int intervalMs);

// Round robin: the first index after `last` (wrapping round) whose entry wants the line;
// none wants it: nothing.
std::optional<std::size_t> nextInTurn(const std::vector<bool>& wanting, std::size_t last);

} // namespace tarvolin
