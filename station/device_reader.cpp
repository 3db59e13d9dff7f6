/*
 * Reads the rows of one device by turning them into a request plan, sending each planned request
 * once and dealing its answer out to the rows it covers. A row is tied to its request by its index
 * in `rows`, so results stand in the caller's order whatever order the requests go out in. A
 * failed request does not stop the ones after it; a cancel does.
 */
#include "station/device_reader.h"

#include "comm/link.h"
#include "workbench/request_answer.h"

#include <QDateTime>

#include <array>

namespace tarvolin {

DeviceRead readDevice(ModbusLink& link, uint8_t unit, std::span<const DeviceRow> rows,
                      const PlanSettings& settings) {
    DeviceRead read;
    read.rows.resize(rows.size());
    const RequestPlan plan = planRequests(planItemsOf(rows), settings);
    read.refused = plan.refused;
    for (std::size_t i : plan.refused) read.rows[i].result = rcWrongResponse;
    for (const PlannedRequest& request : plan.requests) {
        std::array<uint8_t, 256> data{};
        const bool bits = tableInfo(request.table).bits;
        const ResultCode rc =
            bits ? link.readBits(unit, request.function(), request.start, request.count, data.data())
                 : link.readRegisters(unit, request.function(), request.start, request.count,
                                      data.data());
        // Rows of this and later requests keep the defaults of DeviceRowRead: rcCancelled, no
        // registers, time 0. The cancelled request is not counted.
        if (rc == rcCancelled) break;
        ++read.requests;
        const qint64 at = QDateTime::currentMSecsSinceEpoch();
        // Bits come packed eight to a byte, rounded up: 10 bits take 2 bytes, 10 registers take
        // 20.
        const std::size_t bytes = bits ? (request.count + 7u) / 8u : 2u * request.count;
        const auto values = rc == rcOk ? answerValues(request, std::span(data.data(), bytes))
                                       : std::nullopt;
        for (const RowPlace& place : request.rows) {
            DeviceRowRead& row = read.rows[place.item];
            row.readAt = at;
            if (!values) {
                // An answer that arrived but could not be turned into values counts as a wrong
                // response; otherwise the link's own result stands for every row of the request.
                row.result = rc == rcOk ? rcWrongResponse : rc;
                continue;
            }
            const std::span<const uint16_t> mine = rowValues(rows[place.item], place, *values);
            row.result = rcOk;
            row.registers.assign(mine.begin(), mine.end());
        }
    }
    return read;
}

} // namespace tarvolin
