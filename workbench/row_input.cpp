/*
 * Turns the names and the shown address of a row into a DeviceRow, and a DeviceRow back into the
 * texts a file holds. buildRow settles one field after another and stops at the first problem,
 * which it returns with the field it belongs to.
 */
#include "workbench/row_input.h"

#include "workbench/number_text.h"

namespace tarvolin {
namespace {

RowBuild problem(RowField field, const QString& message) {
    RowBuild b;
    b.problem = {field, message};
    return b;
}

} // namespace

// The type has to be known before the order, because it decides whether an order is needed and
// whether two or four registers' letters apply.
RowBuild buildRow(const RowInput& input, AddressBase base) {
    DeviceRow row;
    row.name = input.name;
    const std::optional<RegisterTable> table = tableFromName(input.table);
    if (!table)
        return problem(RowField::table, QStringLiteral("unknown table \"%1\" (%2)")
                                            .arg(input.table, tableNameList()));
    row.table = *table;
    const TypeNameResult type = typeFromName(input.type);
    if (!type.type) return problem(RowField::type, type.error);
    row.type = *type.type;
    if (hasOrder(row.type)) {
        const int registers = registerCount(row.type);
        if (input.order.isEmpty())
            return problem(RowField::order, QStringLiteral("the type %1 needs its byte order: %2")
                                                .arg(typeName(row.type), orderNameList(registers)));
        // An alias survives only as the enum value: "word-swapped" is stored as cdab, and rowTexts
        // writes its letters.
        const OrderNameResult order = orderFromName(input.order, registers);
        if (!order.order) return problem(RowField::order, order.error);
        row.order = *order.order;
    } else if (!input.order.isEmpty()) {
        return problem(RowField::order, QStringLiteral("the type %1 has no byte order: leave it out")
                                            .arg(typeName(row.type)));
    }
    // In base one, 1 is the protocol's address 0 and 65536 its address 65535.
    const std::optional<uint16_t> address = addressFromShown(input.address, base);
    if (!address)
        return problem(RowField::address,
                       QStringLiteral("address %1 is not %2")
                           .arg(input.address)
                           .arg(base == AddressBase::one ? QLatin1String("1 to 65536")
                                                         : QLatin1String("0 to 65535")));
    row.address = *address;
    row.scale = input.scale;
    row.offset = input.offset;
    row.decimals = input.decimals;
    row.unit = input.unit;
    row.writable = input.writable;
    // Runs last because it judges the assembled row; the scale, offset, decimals and unit above
    // were copied as given.
    if (const std::optional<RowProblem> p = checkRow(row)) return problem(p->field, p->message);
    RowBuild b;
    b.row = std::move(row);
    return b;
}

RowTexts rowTexts(const DeviceRow& row, AddressBase base) {
    RowTexts t;
    t.name = row.name;
    t.table = tableName(row.table);
    t.address = QString::number(shownAddress(row.address, base));
    t.type = typeName(row.type);
    // Left empty for a type without an order, since buildRow refuses such a row when an order is
    // given.
    if (hasOrder(row.type)) t.order = orderName(row.order, registerCount(row.type));
    t.scale = plainNumberText(row.scale);
    t.offset = plainNumberText(row.offset);
    // Automatic decimals are written as an empty field, not as the constant's number.
    if (row.decimals != kAutoDecimals) t.decimals = QString::number(row.decimals);
    t.unit = row.unit;
    t.writable = row.writable;
    return t;
}

} // namespace tarvolin
