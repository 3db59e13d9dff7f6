/*
 * Builds the text of the value log: valueLogLine passes one row's fields through csvLine, the last
 * of them made by registersText from hexWord's 16-bit words.
 */
#include "snapshot/value_log.h"

#include "snapshot/csv_text.h"

namespace tarvolin {

namespace {

// The prefix is joined after toUpper, so its x stays lower case: 0x1a gives 0x001A.
QString hexWord(uint16_t word) {
    return QStringLiteral("0x") +
           QString::number(word, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

} // namespace

QString registersText(const SnapshotRow& row) {
    // The low half is register 0: 0x30000001 gives 0x0001 0x3000.
    const uint32_t v = static_cast<uint32_t>(row.value);
    QString text = hexWord(static_cast<uint16_t>(v));
    if (row.wide()) text += QLatin1Char(' ') + hexWord(static_cast<uint16_t>(v >> 16));
    return text;
}

QString valueLogHeader() {
    return QStringLiteral("time,grid,unit,address,name,value,registers\n");
}

QString valueLogLine(const QDateTime& time, GroupKind grid, int unit, const SnapshotRow& row) {
    return csvLine({time.toUTC().toString(Qt::ISODateWithMs), gridName(grid), QString::number(unit),
                    QString::number(row.address), row.name, row.text, registersText(row)}) +
           QLatin1Char('\n');
}

} // namespace tarvolin
