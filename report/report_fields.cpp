/*
 * Derives a report's ready-made texts from data the caller already holds: the serial number and
 * identity fields from snapshot rows, the wording of the connection, and the pair of file names.
 * The functions share no state and can be called in any order.
 */
#include "report/report_fields.h"

#include "comm/line_settings.h"
#include "regmap/tables.h"
#include "snapshot/station_identity.h"

namespace tarvolin {

QString stationSerialOf(std::span<const SnapshotRow> rows) {
    // The restore's station check reads the serial number the same way, type and all.
    return checkStation({}, rows).connectedSerial;
}

std::vector<ReportField> stationIdentityFields(std::span<const SnapshotRow> rows) {
    std::vector<ReportField> fields;
    for (const SnapshotRow& r : rows) {
        // The grid is tested as well as the address, so a row of another grid whose address falls
        // in this range is left out; the upper bound is exclusive.
        if (r.grid != GroupKind::Main || r.address < kIdentityFirstRegister ||
            r.address >= kIdentityFirstRegister + kIdentityRegisters)
            continue;
        fields.push_back({r.name, r.read() ? r.text : QStringLiteral("not read")});
    }
    return fields;
}

QString connectionText(const ReportConnection& c) {
    const QString unit = QStringLiteral(", unit %1").arg(c.unit);
    switch (c.transport) {
    case ReportTransport::Tcp:
        return QStringLiteral("Modbus TCP %1").arg(c.address) + unit;
    case ReportTransport::RtuOverTcp:
        return QStringLiteral("Modbus RTU over TCP %1").arg(c.address) + unit;
    case ReportTransport::Rtu:
        break;
    }
    // The index is checked before it selects one of the box's texts; one past them is shown as its
    // number.
    const QString parity = c.parity < kParityBoxSize ? QString::fromLatin1(kParityBoxItems[c.parity])
                                                     : QStringLiteral("%1").arg(c.parity);
    return QStringLiteral("Modbus RTU %1, %2 baud, parity %3").arg(c.address).arg(c.baud).arg(parity) +
           unit;
}

ReportPaths reportPathsFor(const QString& chosen) {
    QString base = chosen;
    // At most one suffix is cut, and never the whole text: "visit.html.pdf" gives the base
    // "visit.html", while ".pdf" alone stays as it is.
    for (const QLatin1String suffix : {QLatin1String(".html"), QLatin1String(".htm"),
                                       QLatin1String(".pdf")})
        if (base.endsWith(suffix, Qt::CaseInsensitive) && base.size() > suffix.size()) {
            base.chop(suffix.size());
            break;
        }
    return {base + QStringLiteral(".html"), base + QStringLiteral(".pdf")};
}

} // namespace tarvolin
