// What a service report takes from the window: the program, the connection as it was opened,
// the technician of the settings file, the link's counters and the debug log of this run. The
// snapshot panel adds the values and the station.
#include "app/pages/link_status_panel.h"
#include "app/window/device_link.h"
#include "app/window/mainform.h"
#include "host/version.h"
#include "monitor/traffic_log.h"
#include "report/report_fields.h"
#include "report/traffic_counter_fields.h"

#include <QPlainTextEdit>

namespace tarvolin {

namespace {

ReportConnection reportConnectionOf(const LineChoice& line, int unit) {
    ReportConnection c;
    c.transport = !line.tcp        ? ReportTransport::Rtu
                  : line.rtuFrames ? ReportTransport::RtuOverTcp
                                   : ReportTransport::Tcp;
    c.address = QString::fromStdString(line.address);
    c.baud = line.baud;
    c.parity = line.parity;
    c.unit = unit;
    return c;
}

} // namespace

QString TMainForm::connectionReportText() const {
    if (!connectionOpen()) return QStringLiteral("Not connected: the values are those last read");
    // The IP box stays editable while connected: what it holds now need not be the line.
    return connectionText(reportConnectionOf(linkStatus->line(), slaveAddress));
}

ServiceReport TMainForm::serviceReportFrame() const {
    ServiceReport report;
    report.program = QStringLiteral("Tarvolin " TARVOLIN_VERSION_TEXT);
    report.connection = connectionReportText();
    report.technician = technician;
    report.counters = trafficCounterFields(trafficLog->counters());
    const QString log = ME_Debug->toPlainText();
    if (!log.isEmpty()) report.log = log.split(QLatin1Char('\n'));
    return report;
}

} // namespace tarvolin
