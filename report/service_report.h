// The service report a technician hands in after a visit to a station: who the station is, how
// it was reached, when and by whom, every register value read (with the differences from a
// reference snapshot marked), the results of a check, the link's counters and the debug log of
// the visit. Plain data, filled by whoever made the visit (the window, the command line); the
// report's HTML is a pure function of it, and its files are written by report_writer.h.
#pragma once

#include "snapshot/snapshot.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarvolin {

// One line of a name/value list: an identity register, a counter.
struct ReportField {
    QString name;
    QString value;
};

enum class CheckStepOutcome { Passed, Failed, Skipped };

struct CheckStepResult {
    QString step;
    CheckStepOutcome outcome = CheckStepOutcome::Passed;
    QString detail;
};

// The check run during the visit: its name (the check file's, say) and each step's outcome.
struct ReportCheck {
    QString name;
    std::vector<CheckStepResult> steps;
};

// A snapshot the values are compared with, and the name it is known by (its file's name).
struct ReportReference {
    QString name;
    Snapshot snapshot;
};

struct ServiceReport {
    // What made the report ("Tarvolin 1.0.0.1"); named at the report's foot.
    QString program;
    // The station's serial number as the Data 1 grid shows it, for the title; empty: unknown.
    QString station;
    // The station's identity in the order shown: serial number, firmware, hardware version,
    // what the station answered to identification requests.
    std::vector<ReportField> identity;
    // "Modbus TCP 127.0.0.1:1502, unit 1" (connectionText in report_fields.h).
    QString connection;
    // When the report was made; shown in its own time zone.
    QDateTime date;
    // Empty: shown as "—".
    QString technician;
    // The rows read, Data 1 first, then Virtual, each in grid order; a row never read is
    // shown as not read.
    Snapshot values;
    // Where there is one, the rows that differ from it are marked with its value.
    std::optional<ReportReference> reference;
    // None: the report says that no check was run.
    std::optional<ReportCheck> check;
    // The link's counters since it was opened: requests, answers, time-outs, CRC errors …
    std::vector<ReportField> counters;
    // The debug log of the visit, line by line, as it was written.
    QStringList log;
};

// The report as one self-contained HTML document: the style sheet inside, nothing fetched from
// elsewhere, every text from the report escaped (a station's texts and the log come from
// outside and never become markup). The same text lays out the PDF (report_writer.h).
QString serviceReportHtml(const ServiceReport& report);

// "passed", "failed", "skipped".
QString checkStepOutcomeName(CheckStepOutcome outcome);

} // namespace tarvolin
