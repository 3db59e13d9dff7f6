#include "snapshot/value_log.h"

#include "snapshot/csv_text.h"

namespace tarvolin {

namespace {

QString hexWord(uint16_t word) {
    return QStringLiteral("0x") +
           QString::number(word, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

} // namespace

QString RegistersText(const SnapshotRow& row) {
    const uint32_t v = static_cast<uint32_t>(row.value);
    QString text = hexWord(static_cast<uint16_t>(v));
    if (row.wide()) text += QLatin1Char(' ') + hexWord(static_cast<uint16_t>(v >> 16));
    return text;
}

QString ValueLogHeader() {
    return QStringLiteral("time,grid,unit,address,name,value,registers\n");
}

QString ValueLogLine(const QDateTime& time, GroupKind grid, int unit, const SnapshotRow& row) {
    return CsvLine({time.toUTC().toString(Qt::ISODateWithMs), GridName(grid), QString::number(unit),
                    QString::number(row.address), row.name, row.text, RegistersText(row)}) +
           QLatin1Char('\n');
}

} // namespace tarvolin
