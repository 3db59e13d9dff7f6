// A device's rows in JSON, the same in a register map file and in a workspace: an array of
// objects, one a row, with the fields of the map's CSV columns.
#pragma once

#include "workbench/device_row.h"
#include "workbench/file_error.h"
#include "workbench/json_reading.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace tarvolin {

// The rows of the array at `path`; the first error, at its value, if any. At most maxRows.
std::optional<FileError> readJsonRows(const JsonReading& reading, const QJsonValue& rows,
                                      const QString& path, AddressBase base, std::size_t maxRows,
                                      std::vector<DeviceRow>& out);

// The array, a row an object on a line of its own, each line after the first indented by
// `indent` spaces plus two.
QString jsonRowsText(std::span<const DeviceRow> rows, AddressBase base, int indent);

// A JSON string literal.
QString jsonString(const QString& text);

} // namespace tarvolin
