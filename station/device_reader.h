// One third-party device of the register workbench read on the caller's thread: its rows
// planned into as few requests as its tables allow (workbench/request_plan.h), each request
// sent once over the link, and every row given the registers its request brought, or the
// request's result when none came.
#pragma once

#include "comm/result_codes.h"
#include "workbench/device_row.h"
#include "workbench/request_plan.h"

#include <QtGlobal>

#include <cstdint>
#include <span>
#include <vector>

namespace tarvolin {

class ModbusLink;

struct DeviceRowRead {
    ResultCode result = rcCancelled;  // rcCancelled: not asked (a cancel came first)
    std::vector<uint16_t> registers;  // on rcOk: the row's registers (or its bit)
    qint64 readAt = 0;                // UTC milliseconds of the answer
};

struct DeviceRead {
    std::vector<DeviceRowRead> rows; // one a row, in the rows' order
    std::size_t requests = 0;        // sent
    std::vector<std::size_t> refused; // rows no request can hold
};

DeviceRead readDevice(ModbusLink& link, uint8_t unit, std::span<const DeviceRow> rows,
                      const PlanSettings& settings = {});

} // namespace tarvolin
