// A planned request's answer as the rows it serves take it: each address's value, so that a row
// finds its registers (or its bit) at its place in the request (request_plan.h). Pure.
#pragma once

#include "workbench/device_row.h"
#include "workbench/request_plan.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvolin {

// The answer's data (after the function code and byte count): register bytes high byte first
// for functions 3 and 4, one value an address; bits packed least significant first for 1 and
// 2, one value (0 or 1) an address. Nothing when the data is not exactly what the request asked
// for.
std::optional<std::vector<uint16_t>> answerValues(const PlannedRequest& request,
                                                  std::span<const uint8_t> data);

// The row's registers (or its one bit) out of the request's values.
std::span<const uint16_t> rowValues(const DeviceRow& row, const RowPlace& place,
                                    std::span<const uint16_t> values);

} // namespace tarvolin
