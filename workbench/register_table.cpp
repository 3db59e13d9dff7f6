#include "workbench/register_table.h"

namespace tarvolin {
namespace {

constexpr RegisterTableInfo kTables[] = {
    {RegisterTable::coil, "coil", 1, true, true, kMaxReadBits},
    {RegisterTable::discreteInput, "discrete-input", 2, true, false, kMaxReadBits},
    {RegisterTable::inputRegister, "input-register", 4, false, false, kMaxReadRegisters},
    {RegisterTable::holdingRegister, "holding-register", 3, false, true, kMaxReadRegisters},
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

std::optional<RegisterTable> tableFromName(QStringView name) {
    for (const RegisterTableInfo& t : kTables)
        if (name == QLatin1String(t.name)) return t.table;
    return std::nullopt;
}

QString tableNameList() {
    return QStringLiteral("coil, discrete-input, input-register or holding-register");
}

} // namespace tarvolin
