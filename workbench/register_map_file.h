// A device's rows as a file, CSV for a spreadsheet and JSON for a script; README.md ("Register
// map files") describes both for users.
//
//   # address base 1
//   name,table,address,type,order,scale,offset,decimals,unit,writable
//   Voltage L1,input-register,1,f32,CDAB,1,0,1,V,0
//
//   {"addressBase": 1, "rows": [{"name": "Voltage L1", "table": "input-register",
//     "address": 1, "type": "f32", "order": "CDAB", "decimals": 1, "unit": "V"}]}
//
// Reading is strict: the first error found is returned with its line and column, and no map.
#pragma once

#include "workbench/device_row.h"
#include "workbench/file_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace tarvolin {

struct DeviceMap {
    AddressBase base = AddressBase::zero; // how the file shows addresses
    std::vector<DeviceRow> rows;
    bool operator==(const DeviceMap&) const = default;
};

// Larger files are refused unread; 10,000 rows take about 700 KiB of CSV.
inline constexpr qsizetype kMapMaxBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMapMaxRows = 10000;

enum class MapFormat { csv, json };
// By the file name's extension (".json", else CSV).
MapFormat mapFormatOf(const QString& path);

struct MapReadResult {
    std::optional<DeviceMap> map;
    FileError error;
};

// CSV: the first line "# address base 0" or "# address base 1"; further lines starting with
// '#' are comments, blank lines are skipped; then a header naming the columns, in any order
// (name, table, address and type required; order required by 32-bit and 64-bit types; scale,
// offset, decimals, unit and writable optional, an empty field their default); then a row a
// line. Refused: not UTF-8, larger than kMapMaxBytes or more than kMapMaxRows rows, no base
// line, an unknown or repeated column, a missing one, a row with another number of fields
// than the header, a quote not closed, an unknown table, type or order, an order for a type
// without one or none for a type that needs one, a type the table does not hold, an address
// outside the base's range or a value past register 65535, a scale that is 0 or no number, a
// scale or offset on a type that is no number, decimals outside 0-15, writable other than 0 or
// 1 or set in a table that cannot be written, a name given twice, a name or unit too long or
// with control characters.
MapReadResult readMapCsv(QByteArrayView contents);
QByteArray writeMapCsv(const DeviceMap& map);

// JSON: an object with "addressBase" (0 or 1) and "rows", an array of objects with the fields
// of the CSV columns ("writable" true or false, "scale", "offset", "address" and "decimals"
// numbers); refused for the same reasons, and for an unknown or repeated field, a value of the
// wrong JSON type, or text QJsonDocument does not take.
MapReadResult readMapJson(QByteArrayView contents);
QByteArray writeMapJson(const DeviceMap& map);

MapReadResult readMapFile(QByteArrayView contents, MapFormat format);
QByteArray writeMapFile(const DeviceMap& map, MapFormat format);

} // namespace tarvolin
