#include "report/report_writer.h"

#include "host/atomic_file.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace tarvolin {

namespace {

// Dots per inch the PDF is laid out at: the text document takes the style sheet's pixel
// lengths (margins) as dots, so at a browser's 96 a margin is as wide on paper as on screen.
// The text itself stays vector type at any resolution.
constexpr int kResolution = 96;
// A4 with a wider left margin, for the binder.
constexpr QMarginsF kMarginsMm(20, 15, 15, 12);
// Below the text of each page: a rule, the report's name and the page number.
constexpr double kFootMm = 9;
constexpr double kFootFontPt = 7;

QString foot(const ServiceReport& report) {
    return report.station.isEmpty() ? QStringLiteral("Service report")
                                    : QStringLiteral("Service report · station %1").arg(report.station);
}

QString writeError(const QString& path, int error) {
    return QStringLiteral("Can't write %1: %2")
        .arg(path, error ? QString::fromLocal8Bit(std::strerror(error))
                         : QStringLiteral("the file could not be written"));
}

// Writes the bytes whole, or leaves the file as it was; the reason in errno.
bool replaceWhole(const QString& path, const QByteArray& bytes) {
    errno = 0;
    return replaceFileAtomically(QFile::encodeName(path).toStdString(),
                                 std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The PDF of the report's HTML, already made: writeServiceReport writes the same text to both.
QByteArray pdfOfHtml(const ServiceReport& report, const QString& html, QString* error) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setResolution(kResolution);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, kMarginsMm,
                                      QPageLayout::Millimeter));
        pdf.setTitle(foot(report));
        pdf.setCreator(report.program);

        const QRectF paper = pdf.pageLayout().paintRectPixels(kResolution);
        const double footHeight = kFootMm / 25.4 * kResolution;
        const QSizeF body(paper.width(), paper.height() - footHeight);

        QTextDocument document;
        // Laid out for the PDF's own resolution, so that the points of the style sheet are
        // points on paper.
        document.documentLayout()->setPaintDevice(&pdf);
        document.setDocumentMargin(0);
        document.setHtml(html);
        document.setPageSize(body);

        QPainter painter;
        if (!painter.begin(&pdf)) {
            if (error) *error = QStringLiteral("The PDF could not be made");
            return {};
        }
        QFont footFont(QStringLiteral("DejaVu Sans"));
        footFont.setPointSizeF(kFootFontPt);
        const QString footText = foot(report);
        const int pages = document.pageCount();
        for (int page = 0; page < pages; ++page) {
            if (page > 0) pdf.newPage();
            painter.save();
            painter.translate(0, -page * body.height());
            document.drawContents(&painter, QRectF(QPointF(0, page * body.height()), body));
            painter.restore();

            const double ruleY = body.height() + footHeight * 0.3;
            painter.setPen(QPen(QColor(0x17, 0x32, 0x4d), kResolution / 200.0));
            painter.drawLine(QPointF(0, ruleY), QPointF(body.width(), ruleY));
            painter.setFont(footFont);
            painter.setPen(QColor(0x55, 0x55, 0x55));
            const QRectF footBox(0, ruleY, body.width(), paper.height() - ruleY);
            painter.drawText(footBox, Qt::AlignLeft | Qt::AlignVCenter, footText);
            painter.drawText(footBox, Qt::AlignRight | Qt::AlignVCenter,
                             QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
        }
        painter.end();
    }
    if (buffer.data().isEmpty() && error) *error = QStringLiteral("The PDF could not be made");
    return buffer.data();
}

} // namespace

QByteArray serviceReportPdf(const ServiceReport& report, QString* error) {
    return pdfOfHtml(report, serviceReportHtml(report), error);
}

bool writeServiceReport(const ServiceReport& report, const QString& htmlPath,
                        const QString& pdfPath, QString* error) {
    const QString text = serviceReportHtml(report);
    QString reason;
    const QByteArray pdf = pdfOfHtml(report, text, &reason);
    if (pdf.isEmpty()) {
        if (error) *error = QStringLiteral("Can't write %1: %2").arg(pdfPath, reason);
        return false;
    }
    const QByteArray html = text.toUtf8();

    // What the HTML file held before, to put back should the PDF fail.
    const std::string htmlName = QFile::encodeName(htmlPath).toStdString();
    const bool htmlExisted = QFileInfo::exists(htmlPath);
    const std::optional<std::string> oldHtml =
        htmlExisted ? readWholeFile(htmlName) : std::nullopt;

    if (!replaceWhole(htmlPath, html)) {
        if (error) *error = writeError(htmlPath, errno);
        return false;
    }
    if (!replaceWhole(pdfPath, pdf)) {
        const int pdfError = errno;
        if (oldHtml)
            replaceFileAtomically(htmlName, *oldHtml);
        else if (!htmlExisted)
            QFile::remove(htmlPath);
        if (error) *error = writeError(pdfPath, pdfError);
        return false;
    }
    return true;
}

} // namespace tarvolin
