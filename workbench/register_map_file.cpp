/*
 * Picks JSON for a path ending in ".json", in upper or lower case, and CSV for any other path,
 * then hands reading and writing to the functions of the chosen format.
 */
#include "workbench/register_map_file.h"

namespace tarvolin {

MapFormat mapFormatOf(const QString& path) {
    return path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ? MapFormat::json
                                                                        : MapFormat::csv;
}

MapReadResult readMapFile(QByteArrayView contents, MapFormat format) {
    return format == MapFormat::json ? readMapJson(contents) : readMapCsv(contents);
}

QByteArray writeMapFile(const DeviceMap& map, MapFormat format) {
    return format == MapFormat::json ? writeMapJson(map) : writeMapCsv(map);
}

} // namespace tarvolin
