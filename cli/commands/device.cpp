// device MAP [ROWS...]: a third-party device on the line read by its register map file (CSV or
// JSON, as the register workbench imports it), its rows chosen by name, once or --count times,
// each value through its type, byte order, scale and offset.
#include "cli/command_table.h"
#include "cli/commands/common.h"
#include "cli/interrupts.h"
#include "cli/row_lines.h"
#include "host/atomic_file.h"
#include "station/device_reader.h"
#include "station/station_map.h"
#include "station/station_session.h"
#include "workbench/register_map_file.h"
#include "workbench/value_codec.h"

namespace tarvolin::cli::commands {

namespace {

struct ChosenMap {
    DeviceMap map;
    std::vector<DeviceRow> rows; // the rows the words choose, in the map's order
    std::string error;
};

ChosenMap chosenRows(const ParsedLine& line) {
    ChosenMap chosen;
    const std::string& path = line.args[0];
    const std::optional<std::string> text = readWholeFile(path);
    if (!text) {
        chosen.error = "cannot read the register map '" + path + "'";
        return chosen;
    }
    const MapReadResult read =
        readMapFile(QByteArrayView(text->data(), qsizetype(text->size())),
                    mapFormatOf(QString::fromStdString(path)));
    if (!read.map) {
        chosen.error = path + ": " + read.error.message().toStdString();
        return chosen;
    }
    chosen.map = *read.map;
    std::vector<bool> wanted(chosen.map.rows.size(), line.args.size() == 1);
    for (std::size_t w = 1; w < line.args.size(); ++w) {
        const QString word = QString::fromStdString(line.args[w]);
        const QRegularExpression pattern = rowNamePattern(word);
        bool any = false;
        for (std::size_t i = 0; i < chosen.map.rows.size(); ++i)
            if (pattern.match(chosen.map.rows[i].name).hasMatch()) any = wanted[i] = true;
        if (!any) {
            chosen.error = "no row of " + path + " is '" + line.args[w] + "'";
            return chosen;
        }
    }
    for (std::size_t i = 0; i < chosen.map.rows.size(); ++i)
        if (wanted[i]) chosen.rows.push_back(chosen.map.rows[i]);
    return chosen;
}

std::optional<int> readAcross(const ParsedLine& line, std::string& error) {
    if (!line.has("read-across")) return 0;
    if (line.value("read-across") == "always") return kReadAcrossAlways;
    const std::optional<long long> n = intOption(line, "read-across", 0, kMaxReadBits, 0, error);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

Table rowsRead(const ChosenMap& chosen, const DeviceRead& read, int unit) {
    Table table;
    table.columns = {"unit", "name",  "table",  "address",   "type", "order", "value",
                     "value_unit", "status", "registers", "result", "time"};
    for (std::size_t i = 0; i < chosen.rows.size(); ++i) {
        const DeviceRow& row = chosen.rows[i];
        const DeviceRowRead& got = read.rows[i];
        const bool ok = got.result == rcOk;
        std::string registers;
        for (uint16_t value : got.registers) {
            char text[8];
            std::snprintf(text, sizeof text, tableInfo(row.table).bits ? "%u" : "0x%04X", value);
            registers += (registers.empty() ? "" : " ") + std::string(text);
        }
        const DecodedValue value = ok ? decodeValue(row, got.registers) : DecodedValue{};
        table.rows.push_back({
            Cell::whole(unit),
            Cell::of(row.name),
            Cell::of(tableName(row.table)),
            Cell::whole(shownAddress(row.address, chosen.map.base)),
            Cell::of(typeName(row.type)),
            hasOrder(row.type) ? Cell::of(orderName(row.order, registerCount(row.type)))
                               : Cell::none(),
            ok && value.ok ? Cell::of(value.text) : Cell::none(),
            row.unit.isEmpty() ? Cell::none() : Cell::of(row.unit),
            Cell::of(ok ? std::string("ok") : "error " + std::to_string(resultNumber(got.result))),
            ok ? Cell::of(registers) : Cell::none(),
            ok ? Cell::none() : Cell::whole(resultNumber(got.result)),
            ok ? Cell::of(isoTimeText(got.readAt)) : Cell::none(),
        });
    }
    return table;
}

} // namespace

std::string checkDevice(const ParsedLine& line, const ConnectionSpec&) {
    if (line.args.empty()) return "device needs the device's register MAP file";
    std::string error;
    if (!intOption(line, "count", 0, 1000000000, 1, error)) return error;
    if (!intOption(line, "interval", 0, 86400000, 1000, error)) return error;
    if (!readAcross(line, error)) return error;
    return chosenRows(line).error;
}

ExitCode device(CommandContext& context) {
    // The map is read again: it may have changed or gone since the command line was checked.
    const ChosenMap chosen = chosenRows(context.line);
    if (!chosen.error.empty()) {
        context.diag.error(chosen.error);
        return ExitCode::usage;
    }
    std::string error;
    const long long count = *intOption(context.line, "count", 0, 1000000000, 1, error);
    const long long interval = *intOption(context.line, "interval", 0, 86400000, 1000, error);
    PlanSettings settings;
    settings.readAcrossGaps = *readAcross(context.line, error);
    ExitCode code = ExitCode::ok;
    context.endsOnSignal = count == 0;
    for (long long poll = 0; count == 0 || poll < count; ++poll) {
        if (poll > 0 && !context.session->pause(static_cast<uint32_t>(interval))) break;
        const DeviceRead read = readDevice(context.session->link(),
                                           static_cast<uint8_t>(context.connection.unit), chosen.rows,
                                           settings);
        if (Interrupts::stopped()) break;
        context.out.table(rowsRead(chosen, read, context.connection.unit),
                          poll == 0 || context.out.format() == Format::table);
        for (const DeviceRowRead& row : read.rows)
            if (row.result != rcOk) code = worse(code, ExitCode::deviceError);
        if (!read.refused.empty())
            context.diag.error(std::to_string(read.refused.size()) +
                               " rows do not fit one request and were not read");
    }
    return code;
}

} // namespace tarvolin::cli::commands
