// Which read requests a device's rows take: as few as the tables and the request limits allow,
// without asking for registers nobody defined unless the device's settings allow it.
//
// Rules:
// - each request reads one table: coils (function 1) and discrete inputs (2) up to 2000 bits,
//   input registers (4) and holding registers (3) up to 125 registers (or the device's smaller
//   limits);
// - a gap between rows is registers (or bits) no row covers. Many devices answer a request that
//   touches an undefined register with an exception, so by default a request never reads
//   across a gap: readAcrossGaps is how many undefined registers in a row a request may read
//   over, kReadAcrossAlways for any number;
// - rows that overlap or repeat the same registers share a request wherever they fit in one,
//   and a row is served by exactly one request;
// - a row is never split over two requests: its parts would come from different moments and
//   could make a value that never was (the high word before a carry, the low word after). A
//   row larger than one request, or reaching past register 65535, is refused and listed. The
//   row rules (checkRow) keep every string within one request, so only a device limit below a
//   row's size refuses one.
//
// Within the stretches a request may read, the plan starts each request at the lowest row not
// yet served and takes every row that ends within the limit from there. No plan needs fewer:
// some request must serve that lowest row and so starts at or below it, and moving its start up
// to the row only adds rows it can take. The same argument repeats for the rows left.
#pragma once

#include "workbench/device_row.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvolin {

struct PlanItem {
    RegisterTable table = RegisterTable::holdingRegister;
    uint16_t address = 0;
    uint16_t count = 1; // registers, or bits in the bit tables
};

inline constexpr int kReadAcrossAlways = -1;

struct PlanSettings {
    int readAcrossGaps = 0; // undefined registers a request may read over; kReadAcrossAlways
    uint16_t maxRegisters = maxReadRegisters; // 1-125
    uint16_t maxBits = maxReadBits;           // 1-2000
};

// Where a row's registers sit in a request's answer.
struct RowPlace {
    std::size_t item = 0;   // index into the items planned
    uint16_t offset = 0;    // registers (bits) from the request's start
    bool operator==(const RowPlace&) const = default;
};

struct PlannedRequest {
    RegisterTable table = RegisterTable::holdingRegister;
    uint16_t start = 0;
    uint16_t count = 0;
    std::vector<RowPlace> rows; // by address, then by index
    uint8_t function() const { return tableInfo(table).readFunction; }
    bool operator==(const PlannedRequest&) const = default;
};

struct RequestPlan {
    std::vector<PlannedRequest> requests; // by table (coils first), then by start
    std::vector<std::size_t> refused;     // items no request can hold, by index
};

RequestPlan planRequests(std::span<const PlanItem> items, const PlanSettings& settings = {});

// The fewest requests that any plan of the items needs within the limits, gaps read across
// whatever their size: what a cycle could cost at best, to measure a plan against.
std::size_t minimumRequestCount(std::span<const PlanItem> items,
                                uint16_t maxRegisters = maxReadRegisters,
                                uint16_t maxBits = maxReadBits);

// The items of a device's rows, in the rows' order.
std::vector<PlanItem> planItemsOf(std::span<const DeviceRow> rows);

} // namespace tarvolin
