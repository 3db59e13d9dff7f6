/*
 * Compares the station serial numbers found in two sets of rows and turns the outcome into the
 * texts and flags of a confirmation. checkStation reduces each side to a Serial through
 * stationSerial and compares the register values, not the texts. Unless both are read and equal,
 * the clause helpers word the warning, and both flags are set. No state is kept between calls.
 */
#include "snapshot/station_identity.h"

#include "regmap/value_show.h"

namespace tarvolin {

namespace {

// "Seriennummer Empfangsstation": the first row of the Data 1 map, a serial number over
// registers 0 and 1.
constexpr uint16_t kStationSerialRegister = 0;

// `value` and `text` count only when `known` is Read; in the other two states they stay 0 and
// empty, so test `known` before using them.
struct Serial {
    SerialKnown known = SerialKnown::Missing;
    int32_t value = 0;
    QString text;
};

// A row at the address with another type belongs to another map: it names no station.
Serial stationSerial(std::span<const SnapshotRow> rows) {
    for (const SnapshotRow& r : rows) {
        if (r.grid != GroupKind::Main || r.address != kStationSerialRegister) continue;
        // Ends the search, so the result is Missing and not NotRead, even if the row was read.
        if (r.type != vtSerial) break;
        if (!r.read()) return {SerialKnown::NotRead, 0, QString()};
        // The file's own text may have been edited; the registers say what the grid shows.
        return {SerialKnown::Read, r.value, formatValue(r.type, r.value)};
    }
    return {};
}

QString snapshotClause(const Serial& s) {
    switch (s.known) {
    case SerialKnown::Read:
        return QStringLiteral("This snapshot was taken from station %1").arg(s.text);
    case SerialKnown::NotRead:
        return QStringLiteral("This snapshot does not say which station it was taken from (its "
                              "serial number was not read)");
    case SerialKnown::Missing:
        break;
    }
    return QStringLiteral("This snapshot does not say which station it was taken from (it holds "
                          "no serial number)");
}

// Unlike snapshotClause, this gives Missing and NotRead the same words.
QString connectedClause(const Serial& s) {
    if (s.known == SerialKnown::Read)
        return QStringLiteral("the connected station is %1").arg(s.text);
    return QStringLiteral("the serial number of the connected station could not be read");
}

} // namespace

StationCheck checkStation(std::span<const SnapshotRow> snapshot,
                          std::span<const SnapshotRow> connected) {
    const Serial saved = stationSerial(snapshot);
    const Serial now = stationSerial(connected);
    StationCheck check;
    check.snapshot = saved.known;
    check.connected = now.known;
    check.snapshotSerial = saved.text;
    check.connectedSerial = now.text;
    // Two serials that were not read both hold 0; without this test they would compare equal and
    // pass as the same station.
    const bool bothRead = saved.known == SerialKnown::Read && now.known == SerialKnown::Read;
    if (bothRead && saved.value == now.value) {
        check.match = StationMatch::Same;
        return check;
    }
    check.match = bothRead ? StationMatch::Different : StationMatch::Unknown;
    // The two-argument arg() fills both places in one pass, so a percent sign within the first
    // clause is not taken for a place marker.
    check.warning = QStringLiteral("%1; %2. Nothing is ticked: tick only what belongs on the "
                                   "connected station.")
                        .arg(snapshotClause(saved), connectedClause(now));
    check.question =
        QStringLiteral("Write settings from %1 onto %2?")
            .arg(saved.known == SerialKnown::Read ? QStringLiteral("station %1").arg(saved.text)
                                                  : QStringLiteral("an unknown station"),
                 now.known == SerialKnown::Read
                     ? QStringLiteral("station %1").arg(now.text)
                     : QStringLiteral("a station whose serial number could not be read"));
    check.untickAll = true;
    check.askAgain = true;
    return check;
}

} // namespace tarvolin
