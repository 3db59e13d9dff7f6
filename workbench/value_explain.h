// The tooltip of a value: how its registers became what the row shows, step by step, so that a
// technician can check the row against the device's manual.
//
//   registers 0x0000 0x3F80
//   CDAB: register n holds C D, register n+1 holds A B
//   bytes A-D: 3F 80 00 00
//   0x3F800000 as f32 = 1.0
//   × 0.1 + 0 = 0.1 kW
#pragma once

#include "workbench/device_row.h"

#include <QString>

#include <cstdint>
#include <span>

namespace tarvolin {

// Lines joined by '\n': the registers as they came (hex), the order applied and the bytes in
// value order (32-bit and 64-bit types), the raw number, and the scale and offset worked
// through (when the row has them) to the shown value with its unit.
QString explainValue(const DeviceRow& row, std::span<const uint16_t> registers);

// "0x0000 0x3F80": registers in address order, as the tooltip and the value log show them.
QString hexWords(std::span<const uint16_t> registers);

} // namespace tarvolin
