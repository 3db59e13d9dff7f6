// The report's files: written whole or not at all, and a PDF that renders to pages with the
// report on them (drawn by poppler's pdftoppm, as a reader of the file would see it).
#include "report/report_writer.h"

#include "report_samples.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tarvolin::test {
namespace {

class ReportWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }
    static QByteArray contents(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList files() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // Page `page` (from 1) of the PDF as pdftoppm draws it at 50 dpi; a null image when it
    // could not.
    QImage renderPage(const QString& pdf, int page) const {
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty()) {
            ADD_FAILURE() << "pdftoppm is needed (Debian package poppler-utils; scripts/deps.sh pdf)";
            return {};
        }
        const QString prefix = path(QStringLiteral("page%1").arg(page));
        QProcess run;
        run.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"),
                             QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                             QString::number(page), QStringLiteral("-singlefile"), pdf, prefix});
        if (!run.waitForFinished(60000) || run.exitStatus() != QProcess::NormalExit ||
            run.exitCode() != 0) {
            ADD_FAILURE() << "pdftoppm: " << run.readAllStandardError().toStdString();
            return {};
        }
        return QImage(prefix + QStringLiteral(".png"));
    }

    QTemporaryDir dir;
};

TEST_F(ReportWriter, WritesTheHtmlAndAPdfAndNothingElse) {
    const ServiceReport report = sampleReport();
    QString error;
    ASSERT_TRUE(writeServiceReport(report, path("visit.html"), path("visit.pdf"), &error))
        << error.toStdString();
    EXPECT_EQ(contents(path("visit.html")), serviceReportHtml(report).toUtf8());
    const QByteArray pdf = contents(path("visit.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    EXPECT_EQ(files(), QStringList({QStringLiteral("visit.html"), QStringLiteral("visit.pdf")}));

    // Written again over both: each replaced whole.
    ServiceReport later = report;
    later.technician = QStringLiteral("K. Oberndorf");
    ASSERT_TRUE(writeServiceReport(later, path("visit.html"), path("visit.pdf"), &error));
    EXPECT_EQ(contents(path("visit.html")), serviceReportHtml(later).toUtf8());
    EXPECT_EQ(files().size(), 2);
}

// Either file's place cannot take a file: the error names it and why, and neither file holds a
// new report afterwards (a report replaced before keeps its old contents).
TEST_F(ReportWriter, WhereAFileCannotBeWrittenNeitherIsAndTheErrorNamesThePath) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QString missing = path("no such folder/visit");
    const struct {
        const char* what;
        QString html;
        QString pdf;
        QString failing;
        bool oldHtml; // a report is there from before
    } cases[] = {
        {"html", missing + ".html", path("out/a.pdf"), missing + ".html", false},
        {"pdf", path("out/b.html"), missing + ".pdf", missing + ".pdf", false},
        {"pdf over an old report", path("out/c.html"), missing + ".pdf", missing + ".pdf", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray old = "<html>the report of last year</html>";
        if (c.oldHtml) {
            QFile f(c.html);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        QString error;
        EXPECT_FALSE(writeServiceReport(sampleReport(), c.html, c.pdf, &error));
        EXPECT_TRUE(error.contains(c.failing)) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOENT))))
            << error.toStdString();
        EXPECT_FALSE(QFile::exists(c.pdf));
        if (c.oldHtml)
            EXPECT_EQ(contents(c.html), old);
        else
            EXPECT_FALSE(QFile::exists(c.html));
        // No temporary file is left beside either.
        const QStringList left = QDir(path("out")).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, c.oldHtml ? QStringList{QStringLiteral("c.html")} : QStringList())
            << left.join(QLatin1Char(' ')).toStdString();
    }
}

// A whole Data 1 map, some rows differing from the reference: made in a few seconds at most,
// and drawn by another program as pages with the report on them, the differences in colour.
TEST_F(ReportWriter, ThePdfOfAWholeMapRendersToPagesWithTheDifferencesMarked) {
    ServiceReport report = sampleReport();
    report.values = wholeData1Map();
    ASSERT_EQ(report.values.rows.size(), 3127u);
    Snapshot reference = report.values;
    for (std::size_t i : {4u, 9u, 2000u}) reference.rows[i].value += 1;
    report.reference = ReportReference{QStringLiteral("station-2026.csv"), reference};

    QElapsedTimer made;
    made.start();
    QString error;
    ASSERT_TRUE(writeServiceReport(report, path("map.html"), path("map.pdf"), &error))
        << error.toStdString();
    // A layout that grows faster than the rows shows here first: the whole map takes about two
    // seconds.
    EXPECT_LT(made.elapsed(), 15000);

    const QImage first = renderPage(path("map.pdf"), 1);
    ASSERT_FALSE(first.isNull());
    // A4 at 50 dpi: 8.27 × 11.69 inches.
    EXPECT_NEAR(first.width(), 413, 3);
    EXPECT_NEAR(first.height(), 585, 3);
    const auto count = [](const QImage& image, const std::function<bool(QRgb)>& wanted) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        long n = 0;
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) n += wanted(line[x]);
        }
        return n;
    };
    const auto inked = [](QRgb p) { return qRed(p) < 200 || qGreen(p) < 200 || qBlue(p) < 200; };
    // The amber of a row that differs.
    const auto marked = [](QRgb p) {
        return qRed(p) > 235 && qGreen(p) > 190 && qGreen(p) < 230 && qBlue(p) > 90 && qBlue(p) < 160;
    };
    const long pixels = long(first.width()) * first.height();
    EXPECT_GT(count(first, inked), pixels / 50) << "page 1 is nearly blank";
    EXPECT_LT(count(first, inked), pixels / 2);
    EXPECT_GT(count(first, marked), 400) << "the rows that differ are not marked";

    // A page in the middle of the value table is full of rows, and none of them differs.
    const QImage middle = renderPage(path("map.pdf"), 10);
    ASSERT_FALSE(middle.isNull());
    EXPECT_GT(count(middle, inked), pixels / 20);
    EXPECT_EQ(count(middle, marked), 0);
}

} // namespace
} // namespace tarvolin::test
