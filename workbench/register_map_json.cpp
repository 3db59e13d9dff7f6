/*
 * Reads a register map from JSON text and writes one back. Reading goes in stages, each ending the
 * read with its own error: bytes to text, text to JSON, the top object's members, the base, then
 * the rows. The base comes before the rows because their addresses are read in it.
 */
#include "workbench/register_map_file.h"

#include "workbench/json_reading.h"
#include "workbench/json_rows.h"

#include <QJsonObject>

namespace tarvolin {
namespace {

MapReadResult failure(const FileError& error) {
    MapReadResult r;
    r.error = error;
    return r;
}

} // namespace

MapReadResult readMapJson(QByteArrayView contents) {
    const TextOfFile file = textOfFile(contents, kMapMaxBytes, QStringLiteral("register map"));
    if (!file.ok()) return failure(file.error);
    const JsonReading reading(file.utf8);
    if (!reading.parsed()) return failure(*reading.syntaxError());
    if (!reading.top().isObject())
        return failure(reading.atValue(QString(), QStringLiteral("not a register map: the file "
                                                                 "is one object with "
                                                                 "\"addressBase\" and \"rows\"")));
    const QJsonObject top = reading.top().toObject();
    const QStringList fields = {QStringLiteral("addressBase"), QStringLiteral("rows")};
    if (auto e = reading.checkMembers(top, QString(), fields, fields)) return failure(*e);
    int64_t base = 0;
    if (auto e = reading.integer(top, QString(), fields[0], 0, 1, base)) return failure(*e);
    DeviceMap map;
    map.base = base == 1 ? AddressBase::one : AddressBase::zero;
    // A failed row drops the map filled so far, since failure() leaves the result's map empty: a
    // caller gets every row or none.
    if (auto e = readJsonRows(reading, top.value(fields[1]), fields[1], map.base, kMapMaxRows,
                              map.rows))
        return failure(*e);
    MapReadResult ok;
    ok.map = std::move(map);
    return ok;
}

QByteArray writeMapJson(const DeviceMap& map) {
    // The rows' text goes in with the last arg(), so a percent sign in a name or unit cannot be
    // taken for a place marker.
    return QStringLiteral("{\n  \"addressBase\": %1,\n  \"rows\": %2\n}\n")
        .arg(map.base == AddressBase::one ? 1 : 0)
        .arg(jsonRowsText(map.rows, map.base, 2))
        .toUtf8();
}

} // namespace tarvolin
