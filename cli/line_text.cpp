/*
 * Converts a station's connection settings into the report's connection type and lets the report's
 * own connectionText word them, so that the command line and the report name a line alike.
 */
#include "cli/line_text.h"

namespace tarvolin::cli {

// The baud rate and parity are copied for TCP lines as well.
ReportConnection reportConnectionOf(const ConnectionSpec& where) {
    ReportConnection connection;
    switch (where.kind) {
    case LineKind::modbusTcp: connection.transport = ReportTransport::Tcp; break;
    case LineKind::rtuOverTcp: connection.transport = ReportTransport::RtuOverTcp; break;
    case LineKind::rtu: connection.transport = ReportTransport::Rtu; break;
    }
    connection.address = QString::fromStdString(where.address);
    connection.baud = where.baud;
    connection.parity = where.parity;
    connection.unit = where.unit;
    return connection;
}

std::string lineText(const ConnectionSpec& where) {
    return connectionText(reportConnectionOf(where)).toStdString();
}

} // namespace tarvolin::cli
