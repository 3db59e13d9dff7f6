/*
 * Unpacks an answer into one value for each address, from which each row then takes its part.
 */
#include "workbench/request_answer.h"

#include "comm/byte_order.h"
#include "comm/requests.h"
#include "workbench/register_table.h"

namespace tarvolin {

std::optional<std::vector<uint16_t>> answerValues(const PlannedRequest& request,
                                                  std::span<const uint8_t> data) {
    std::vector<uint16_t> values(request.count);
    if (tableInfo(request.table).bits) {
        if (data.size() != packedBitBytes(request.count)) return std::nullopt;
        // The value at offset 9 is bit 1 of data[1].
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = (data[i / 8] >> (i % 8)) & 1;
        return values;
    }
    // Checked before the loop, which reads two bytes for each register.
    if (data.size() != 2 * static_cast<std::size_t>(request.count)) return std::nullopt;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = getBe16(&data[2 * i]);
    return values;
}

std::span<const uint16_t> rowValues(const DeviceRow& row, const RowPlace& place,
                                    std::span<const uint16_t> values) {
    const std::size_t count = static_cast<std::size_t>(rowRegisterCount(row));
    // A row reaching past the values gets an empty span, not a shortened one.
    if (place.offset + count > values.size()) return {};
    return values.subspan(place.offset, count);
}

} // namespace tarvolin
