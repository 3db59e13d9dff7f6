// The parts of a service report that follow from what the caller already has: the station's
// identity out of the Data 1 rows read, the words for the connection, and the two file names
// a report is written under.
#pragma once

#include "report/service_report.h"
#include "snapshot/snapshot.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace tarvolin {

// The serial number of the station the Data 1 rows were read from, as the grid shows it;
// empty when the rows hold none or its read failed.
QString stationSerialOf(std::span<const SnapshotRow> rows);

// One field per Data 1 row among the identity registers (regmap/tables.h), in grid order: the
// row's name and the value as the grid shows it, "not read" where the read failed or never
// happened.
std::vector<ReportField> stationIdentityFields(std::span<const SnapshotRow> rows);

enum class ReportTransport { Rtu, Tcp, RtuOverTcp };

struct ReportConnection {
    ReportTransport transport = ReportTransport::Rtu;
    QString address;  // the serial port's path, or "host:port"
    uint32_t baud = 0; // serial lines only
    uint8_t parity = 0; // the parity box's index (comm/line_settings.h), serial lines only
    int unit = 1;
};

// "Modbus TCP 127.0.0.1:1502, unit 1", "Modbus RTU over TCP 10.0.0.5:4001, unit 1",
// "Modbus RTU /dev/ttyUSB0, 19200 baud, parity Even, unit 1".
QString connectionText(const ReportConnection& connection);

struct ReportPaths {
    QString html;
    QString pdf;
};

// The two files of the report chosen as `chosen`: "visit", "visit.html" and "visit.pdf" all
// give visit.html and visit.pdf.
ReportPaths reportPathsFor(const QString& chosen);

} // namespace tarvolin
