#include "app/pages/device_value_log.h"

#include "snapshot/csv_text.h"

#include <QStringList>

namespace tarvolin {

QString registersText(std::span<const uint16_t> values, bool bit) {
    if (bit) return values.empty() || values[0] == 0 ? QStringLiteral("0") : QStringLiteral("1");
    QStringList words;
    for (const uint16_t v : values) words << QString::asprintf("0x%04X", unsigned(v));
    return words.join(QLatin1Char(' '));
}

QString deviceValueLogLine(const QDateTime& time, const DeviceRowRead& read) {
    return csvLine({time.toUTC().toString(Qt::ISODateWithMs), read.device,
                    QString::number(read.unit), QString::number(read.address), read.name,
                    read.text, read.registers}) +
           QLatin1Char('\n');
}

} // namespace tarvolin
