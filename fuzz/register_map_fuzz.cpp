// Register map files and workspace files as a person, a spreadsheet or another program may
// leave them: read them; one that is accepted must come back the same when written out and read
// again (a map in either format), and one that is refused must say where and why. The rows read
// are decoded from registers of the input, explained, and their shown text typed back.
//
// Input: a selector byte (0 CSV map, 1 JSON map, 2 workspace), then the file's bytes.
#include "fuzz_input.h"
#include "workbench/register_map_file.h"
#include "workbench/request_plan.h"
#include "workbench/value_codec.h"
#include "workbench/value_explain.h"
#include "workbench/workspace.h"

#include <cmath>

using namespace tarvolin;
using tarvolin::fuzz::require;

namespace {

void refusalSaysWhere(const FileError& e, QByteArrayView file) {
    require(!e.text.isEmpty(), "a refused file says why");
    require(e.line >= 0 && e.column >= 0, "a refusal's place is counted from 1");
    require(e.line <= file.count('\n') + 1, "a refusal's line is in the file");
}

// Registers for the rows, from the input's bytes.
void exerciseRows(const std::vector<DeviceRow>& rows, QByteArrayView file) {
    std::size_t at = 0;
    const auto next = [&] {
        const uint16_t r = file.isEmpty() ? 0
                                          : uint16_t(uint8_t(file[qsizetype(at % file.size())]) << 8 |
                                                     uint8_t(file[qsizetype((at + 1) % file.size())]));
        at += 2;
        return r;
    };
    for (std::size_t i = 0; i < rows.size() && i < 64; ++i) {
        const DeviceRow& row = rows[i];
        std::vector<uint16_t> registers(std::size_t(registerCount(row.type)));
        for (uint16_t& r : registers) r = next();
        if (tableInfo(row.table).bits) registers[0] &= 1;
        const DecodedValue v = decodeValue(row, registers);
        require(v.ok, "a row decodes its own number of registers");
        require(!explainValue(row, registers).isEmpty(), "every value is explained");
        DeviceRow writable = row;
        writable.writable = true;
        const EntryResult typed = encodeEntry(writable, v.text, registers[0]);
        const ValueKind kind = row.type.kind;
        const bool exact = row.scale == 1 && row.offset == 0 && row.decimals == kAutoDecimals &&
                           kind != ValueKind::string && !std::isnan(v.number);
        if (exact) {
            require(typed.status == EntryStatus::ok, "a shown value can be typed back");
            const std::vector<uint16_t> expected =
                tableInfo(row.table).bits ? std::vector<uint16_t>{uint16_t(registers[0] != 0)} : registers;
            require(typed.registers == expected, "a shown value types back to its registers");
        }
    }
}

void mapRoundTrip(const DeviceMap& map) {
    for (MapFormat format : {MapFormat::csv, MapFormat::json}) {
        const MapReadResult again = readMapFile(writeMapFile(map, format), format);
        require(again.map.has_value(), "a map written out reads back");
        require(again.map && *again.map == map, "a map comes back as it was read");
    }
    std::vector<PlanItem> items = planItemsOf(map.rows);
    const RequestPlan plan = planRequests(items);
    require(plan.refused.empty(), "the planner takes every row a map holds");
    require(minimumRequestCount(items) <= plan.requests.size(), "no plan beats the minimum");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t kind = in.byte() % 3;
    const auto rest = in.rest();
    const QByteArrayView file(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));
    if (kind < 2) {
        const MapReadResult read = kind == 0 ? readMapCsv(file) : readMapJson(file);
        if (!read.map) {
            refusalSaysWhere(read.error, file);
            return 0;
        }
        mapRoundTrip(*read.map);
        exerciseRows(read.map->rows, file);
        return 0;
    }
    const WorkspaceReadResult read = readWorkspaceJson(file);
    if (!read.workspace) {
        refusalSaysWhere(read.error, file);
        return 0;
    }
    const WorkspaceReadResult again = readWorkspaceJson(writeWorkspaceJson(*read.workspace));
    require(again.workspace.has_value(), "a workspace written out reads back");
    require(again.workspace && *again.workspace == *read.workspace,
            "a workspace comes back as it was read");
    for (const WorkbenchDevice& d : read.workspace->devices) exerciseRows(d.rows, file);
    return 0;
}
