/*
 * Plans the read requests one table at a time. planRequests sets aside the items no request can
 * hold, sorts the others by address and cuts them into stretches at gaps too wide to read over;
 * planStretch then covers each stretch with requests. Indices are passed along rather than items,
 * so a RowPlace leads back to the caller's list.
 */
#include "workbench/request_plan.h"

#include <algorithm>

namespace tarvolin {
namespace {

// Worked out in 32 bits, so address 65530 with count 10 gives 65539 and does not wrap. The count
// must not be 0.
uint32_t lastOf(const PlanItem& item) {
    return uint32_t{item.address} + item.count - 1;
}

uint32_t limitOf(RegisterTable table, const PlanSettings& settings) {
    const bool bits = tableInfo(table).bits;
    const uint32_t asked = bits ? settings.maxBits : settings.maxRegisters;
    // A setting of 0 counts as 1, and one above the protocol's limit as that limit.
    return std::clamp<uint32_t>(asked, 1, bits ? maxReadBits : maxReadRegisters);
}

// The requests of one stretch of rows a request may read across, sorted by address.
void planStretch(std::span<const PlanItem> items, std::span<const std::size_t> stretch,
                 RegisterTable table, uint32_t limit, std::vector<PlannedRequest>& out) {
    std::vector<bool> served(stretch.size(), false);
    std::size_t first = 0;
    while (first < stretch.size()) {
        const uint32_t start = items[stretch[first]].address;
        uint32_t last = start;
        PlannedRequest request;
        request.table = table;
        request.start = static_cast<uint16_t>(start);
        for (std::size_t k = first; k < stretch.size(); ++k) {
            const PlanItem& item = items[stretch[k]];
            // The rows are sorted, so no later one can start within reach either. A row that
            // merely ends too far is skipped instead, as a shorter one behind it may fit: with
            // limit 10 and rows at 0 (4 long), 8 (4 long) and 9 (1 long), the first request takes
            // 0 and 9, the second 8.
            if (item.address >= start + limit) break;
            if (served[k] || lastOf(item) >= start + limit) continue;
            served[k] = true;
            last = std::max(last, lastOf(item));
            request.rows.push_back({stretch[k], static_cast<uint16_t>(item.address - start)});
        }
        request.count = static_cast<uint16_t>(last - start + 1);
        out.push_back(std::move(request));
        while (first < stretch.size() && served[first]) ++first;
    }
}

} // namespace

RequestPlan planRequests(std::span<const PlanItem> items, const PlanSettings& settings) {
    RequestPlan plan;
    for (const RegisterTableInfo& t : registerTables()) {
        const uint32_t limit = limitOf(t.table, settings);
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const PlanItem& item = items[i];
            if (item.table != t.table) continue;
            // An item longer than the limit must not reach planStretch: its loop ends only because
            // the first unserved row always fits.
            if (item.count == 0 || item.count > limit || lastOf(item) > 65535)
                plan.refused.push_back(i);
            else
                order.push_back(i);
        }
        // Stable, so rows with the same address stay in index order.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return items[a].address < items[b].address;
        });
        std::size_t begin = 0;
        while (begin < order.size()) {
            // The furthest address covered so far, which need not be the previous row's end: a
            // long row can cover several short ones after it.
            uint32_t reach = lastOf(items[order[begin]]);
            std::size_t end = begin + 1;
            for (; end < order.size(); ++end) {
                const uint32_t address = items[order[end]].address;
                // With reach 13 and address 16 the gap is 2, registers 14 and 15.
                const uint32_t gap = address > reach + 1 ? address - reach - 1 : 0;
                if (settings.readAcrossGaps != kReadAcrossAlways &&
                    gap > uint32_t(std::max(settings.readAcrossGaps, 0)))
                    break;
                reach = std::max(reach, lastOf(items[order[end]]));
            }
            planStretch(items, std::span(order).subspan(begin, end - begin), t.table, limit,
                        plan.requests);
            begin = end;
        }
    }
    // They were collected table by table, so they are not yet in index order.
    std::sort(plan.refused.begin(), plan.refused.end());
    return plan;
}

std::size_t minimumRequestCount(std::span<const PlanItem> items, uint16_t maxRegisters,
                                uint16_t maxBits) {
    PlanSettings settings;
    settings.readAcrossGaps = kReadAcrossAlways;
    settings.maxRegisters = maxRegisters;
    settings.maxBits = maxBits;
    return planRequests(items, settings).requests.size();
}

std::vector<PlanItem> planItemsOf(std::span<const DeviceRow> rows) {
    std::vector<PlanItem> items;
    items.reserve(rows.size());
    for (const DeviceRow& row : rows)
        items.push_back({row.table, row.address, static_cast<uint16_t>(rowRegisterCount(row))});
    return items;
}

} // namespace tarvolin
