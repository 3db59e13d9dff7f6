#include "cli/line_text.h"

namespace tarvolin::cli {

ReportConnection reportConnectionOf(const ConnectionSpec& spec) {
    ReportConnection connection;
    switch (spec.kind) {
    case LineKind::modbusTcp: connection.transport = ReportTransport::Tcp; break;
    case LineKind::rtuOverTcp: connection.transport = ReportTransport::RtuOverTcp; break;
    case LineKind::rtu: connection.transport = ReportTransport::Rtu; break;
    }
    connection.address = QString::fromStdString(spec.address);
    connection.baud = spec.baud;
    connection.parity = spec.parity;
    connection.unit = spec.unit;
    return connection;
}

std::string lineText(const ConnectionSpec& spec) {
    return connectionText(reportConnectionOf(spec)).toStdString();
}

} // namespace tarvolin::cli
