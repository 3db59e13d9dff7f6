/*
 * Describes the four tables in one array and looks them up by enum value or by name.
 */
#include "workbench/register_table.h"

#include "comm/function_codes.h"

namespace tarvolin {
namespace {

// tableInfo indexes this by the enum's value, so the entries must keep the order of RegisterTable.
// planRequests walks it too, which puts coil requests first.
constexpr RegisterTableInfo kTables[] = {
    {RegisterTable::coil, "coil", fcReadCoils, true, true, maxReadBits},
    {RegisterTable::discreteInput, "discrete-input", fcReadDiscreteInputs, true, false,
     maxReadBits},
    {RegisterTable::inputRegister, "input-register", fcReadInputRegisters, false, false,
     maxReadRegisters},
    {RegisterTable::holdingRegister, "holding-register", fcReadHoldingRegisters, false, true,
     maxReadRegisters},
};

} // namespace

std::span<const RegisterTableInfo> registerTables() {
    return kTables;
}

const RegisterTableInfo& tableInfo(RegisterTable table) {
    return kTables[static_cast<std::size_t>(table)];
}

QString tableName(RegisterTable table) {
    return QString::fromLatin1(tableInfo(table).name);
}

// The match is exact: "Coil" finds nothing.
std::optional<RegisterTable> tableFromName(QStringView name) {
    for (const RegisterTableInfo& t : kTables)
        if (name == QLatin1String(t.name)) return t.table;
    return std::nullopt;
}

// Written out apart from kTables, so a changed name must be changed here too.
QString tableNameList() {
    return QStringLiteral("coil, discrete-input, input-register or holding-register");
}

} // namespace tarvolin
