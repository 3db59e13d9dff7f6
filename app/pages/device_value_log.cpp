/*
 * Turns one read of a device row into text: its registers or bit, then the whole CSV line for the
 * value log.
 */
#include "app/pages/device_value_log.h"

#include "snapshot/csv_text.h"
#include "workbench/value_explain.h"

namespace tarvolin {

QString registersText(std::span<const uint16_t> values, bool bit) {
    // No value at all reads as "0"; a nonzero word such as 0xFF00 reads as "1".
    if (bit) return values.empty() || values[0] == 0 ? QStringLiteral("0") : QStringLiteral("1");
    return hexWords(values);
}

QString deviceValueLogLine(const QDateTime& time, const DeviceRowLogEntry& read) {
    return csvLine({time.toUTC().toString(Qt::ISODateWithMs), read.device,
                    QString::number(read.unit), QString::number(read.address), read.name,
                    read.text, read.registers}) +
           QLatin1Char('\n');
}

} // namespace tarvolin
