// "Service report…": the station's values read all at once and written as the report of the
// visit, in HTML and PDF. What the report holds and how it looks is report/'s; here it meets the
// grids, the link and the window.
#include "app/controls/file_choice.h"
#include "app/controls/message_box.h"
#include "app/pages/snapshot_panel.h"
#include "report/report_fields.h"
#include "report/report_writer.h"

#include <QDate>
#include <QFileDialog>
#include <QLabel>

#include <algorithm>

namespace tarvolin {

void SnapshotPanel::reportNotWritten(const QString& why) {
    state_->setText(QStringLiteral("Service report not written"));
    window_.log(QStringLiteral("Service report not written: %1").arg(why));
}

QCoro::Task<> SnapshotPanel::BtServiceReportClick() {
    if (busy_) co_return;
    if (window_.downloadBusy()) {
        reportNotWritten(QStringLiteral("a download has the line"));
        co_return;
    }
    QFileDialog* dialog = keptFileDialog(reportDialog_, this, "ServiceReportDialog",
                                         QFileDialog::AcceptSave,
                                         "Service report: the name of its HTML and PDF files",
                                         "Service reports (*.html);;All files (*)", "html");
    // The station as last read names the file; the user may call it anything.
    const QString serial = stationSerialOf(gridsSnapshot().rows);
    dialog->selectFile(
        QStringLiteral("service-%1-%2.html")
            .arg(serial.isEmpty() ? QStringLiteral("station") : serial,
                 QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    const QString chosen = chooseFile(dialog);
    if (chosen.isEmpty()) co_return;
    const ReportPaths paths = reportPathsFor(chosen);

    // While the line is open the report holds what the station holds now; without one, what
    // the grids were last given (rows never read say so).
    const bool readNow = window_.lineOpen();
    if (readNow) {
        reporting_ = true;
        QCoro::Task<bool> all = readAllGrids();
        const bool complete = co_await all;
        reporting_ = false;
        if (!complete) {
            reportNotWritten(QStringLiteral("Read all was cancelled or stopped"));
            co_return;
        }
    }
    ServiceReport report = window_.reportFrame();
    report.date = QDateTime::currentDateTime();
    report.values = gridsSnapshot();
    if (readNow && std::none_of(report.values.rows.begin(), report.values.rows.end(),
                                [](const SnapshotRow& r) { return r.read(); })) {
        reportNotWritten(QStringLiteral("the station answered no read"));
        co_return;
    }
    report.station = stationSerialOf(report.values.rows);
    report.identity = stationIdentityFields(report.values.rows);
    report.reference = lastCompared_;

    QString error;
    if (!writeServiceReport(report, paths.html, paths.pdf, &error)) {
        reportNotWritten(error);
        showStandardError(this, error);
        co_return;
    }
    state_->setText(QStringLiteral("Service report written"));
    window_.log(QStringLiteral("Service report written to %1 and %2").arg(paths.html, paths.pdf));
}

} // namespace tarvolin
