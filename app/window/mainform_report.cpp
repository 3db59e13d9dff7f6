// What a service report takes from the window: the program, the connection as the connection
// controls give it, the technician of the settings file, the link's counters and the debug log
// of this run. The snapshot panel adds the values and the station.
#include "app/controls/radio_group.h"
#include "app/window/mainform.h"
#include "report/traffic_counter_fields.h"
#include "comm/serial_port.h"
#include "host/int_text.h"
#include "host/settings_file.h"
#include "host/version.h"
#include "monitor/traffic_log.h"
#include "report/report_fields.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>

namespace tarvolin {

QString TMainForm::connectionReportText() const {
    if (!connectionOpen()) return QStringLiteral("Not connected: the values are those last read");
    ReportConnection c;
    switch (RG_Ser_IP->itemIndex()) {
    case transportTcp:
        c.transport = ReportTransport::Tcp;
        break;
    case transportRtuOverTcp:
        c.transport = ReportTransport::RtuOverTcp;
        break;
    default:
        c.transport = ReportTransport::Rtu;
        break;
    }
    // The controls stay as they were opened with until Close.
    c.address = c.transport == ReportTransport::Rtu
                    ? QString::fromStdString(portPathFromName(CbCom1->currentText().toStdString()))
                    : ED_IP->text();
    c.baud = static_cast<uint32_t>(strToInt(ComboBaud->currentText()).value_or(0));
    c.parity = static_cast<uint8_t>(std::max(0, itemIndex(ComboParity)));
    c.unit = slaveAddress;
    return connectionText(c);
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
