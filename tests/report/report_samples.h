// Reports to test with: rows as a grid leaves them, a whole Data 1 map read, and a visit with
// every section filled.
#pragma once

#include "regmap/tables.h"
#include "regmap/value_show.h"
#include "report/service_report.h"

#include <QTimeZone>

namespace tarvolin::test {

// A nonzero readResult leaves value, text and readAt at their defaults, so the value passed in is
// dropped. Callers that need a value on a row have to pass 0. Main rows get unit 1 and the others
// unit 2.
inline SnapshotRow sampleRow(GroupKind grid, uint16_t address, const char* name, uint8_t type,
                             int32_t value, int readResult = 0) {
    SnapshotRow r;
    r.grid = grid;
    r.unit = grid == GroupKind::Main ? 1 : 2;
    r.address = address;
    r.name = QString::fromUtf8(name);
    r.type = type;
    r.readResult = readResult;
    if (readResult == 0) {
        r.value = value;
        r.text = formatValue(type, value);
        // A fixed instant in UTC keeps the output independent of the clock and time zone of the
        // machine.
        r.readAt = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    }
    return r;
}

// Every row of the Data 1 map without KLP4 (3127 rows), each read, with a value of its own.
inline Snapshot wholeData1Map() {
    Snapshot s;
    const std::vector<GroupDef> groups = mainGroupsFor(false);
    for (const MapRow& m : expandGroups(groups, GroupKind::Main)) {
        // The flags also hold bits that are not part of the type; the mask removes them before the
        // row stores it.
        const uint8_t type = m.flags & RS_TYPE_MASK;
        // The values depend on the address alone and lie between 0 and 999: address 208 gives 1456
        // % 1000 = 456.
        s.rows.push_back(sampleRow(GroupKind::Main, m.address, "", type,
                                   int32_t(m.address) * 7 % 1000));
        s.rows.back().name = m.name();
    }
    return s;
}

// Tests reach into this report by index and count its rows, so entries may be changed only
// together with them. The station and identity texts are given by hand and do not follow from the
// rows: the serial row below shows 3.000000001, not 7.000104711. No reference is set; tests that
// compare add their own.
inline ServiceReport sampleReport() {
    ServiceReport r;
    r.program = QStringLiteral("Tarvolin 1.0.0.1");
    r.station = QStringLiteral("7.000104711");
    r.identity = {{QStringLiteral("Seriennummer Empfangsstation"), QStringLiteral("7.000104711")},
                  {QStringLiteral("Firmwareversion Empfangsstation"), QStringLiteral("3.18")},
                  {QStringLiteral("Hardwareversion Empfangsstation"), QStringLiteral("2.1")}};
    r.connection = QStringLiteral("Modbus TCP 127.0.0.1:1502, unit 1");
    r.date = QDateTime(QDate(2027, 1, 5), QTime(14, 32), QTimeZone::utc());
    r.technician = QStringLiteral("R. Almsick");
    // Three Main rows and one Virtual row let the section titles show both "3 rows" and "1 row".
    r.values.rows = {
        sampleRow(GroupKind::Main, 0, "Seriennummer Empfangsstation", vtSerial, 0x30000001),
        sampleRow(GroupKind::Main, 3, "Firmwareversion Empfangsstation", vtVersion, 318),
        sampleRow(GroupKind::Main, 84, "Relais Control", vtUnsigned, 3),
        sampleRow(GroupKind::Virtual, 3000, "Seriennummer Fühler", vtSerial, 0x00710001),
    };
    ReportCheck check;
    check.name = QStringLiteral("yearly.yaml");
    // One step of each outcome, which the tests count as 1 passed, 1 failed and 1 skipped.
    check.steps = {{QStringLiteral("Firmware at least 3.10"), CheckStepOutcome::Passed, {}},
                   {QStringLiteral("Probe 1 answers"), CheckStepOutcome::Failed,
                    QStringLiteral("time-out (-1)")},
                   {QStringLiteral("Relay test"), CheckStepOutcome::Skipped,
                    QStringLiteral("not wanted")}};
    r.check = check;
    r.counters = {{QStringLiteral("Requests"), QStringLiteral("412")},
                  {QStringLiteral("Time-outs"), QStringLiteral("2")}};
    r.log = {QStringLiteral("Opened 127.0.0.1:1502"), QStringLiteral("Read all: every row read")};
    return r;
}

} // namespace tarvolin::test
