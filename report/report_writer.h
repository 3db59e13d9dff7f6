// The service report's two files: the HTML of serviceReportHtml, and a PDF laid out from the
// same text on A4 pages, numbered at their foot. Both are made in memory first and then written
// whole or not at all: a reader, or a crash half-way, never finds half a report.
//
// The PDF is laid out by Qt's text document, which takes its fonts from the application: a
// QGuiApplication (or QApplication) must exist on the calling thread before either function
// below is called. A program without a window makes one on the offscreen platform
// (QT_QPA_PLATFORM=offscreen, or "-platform offscreen").
#pragma once

#include "report/service_report.h"

#include <QByteArray>
#include <QString>

namespace tarvolin {

// The PDF's bytes; empty, with the reason in `error`, when it could not be made.
QByteArray serviceReportPdf(const ServiceReport& report, QString* error);

// Writes the HTML to htmlPath and the PDF to pdfPath, each replacing what was there at once.
// Should the second file fail, the first is put back as it was (removed, if it was new), so
// that either both files are the new report or neither is; only an old first file that could
// be written but not read cannot be put back. false, with "Can't write <path>:
// <reason>" in `error`, when they could not be written.
bool writeServiceReport(const ServiceReport& report, const QString& htmlPath,
                        const QString& pdfPath, QString* error);

} // namespace tarvolin
