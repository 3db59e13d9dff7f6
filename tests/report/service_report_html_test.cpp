/*
 * Checks the HTML of a service report as a string: its sections and their order, the check
 * results, the escaping of texts, the log, the marks against a reference and the status of a read.
 * Each test starts from sampleReport, changes the part it is about, and calls serviceReportHtml.
 * Two helpers look at the result more closely: rowHolding cuts out one table row, so that a match
 * elsewhere on the page does not count, and shownText lets QTextDocument parse the page, which
 * turns escaped text back into what a reader sees.
 */
#include "report/service_report.h"

#include "report_samples.h"

#include <QRegularExpression>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <functional>

namespace tarvolin::test {
namespace {

constexpr GroupKind Main = GroupKind::Main;

// The table row (<tr …>…</tr>) that holds `text`; empty when none does.
QString rowHolding(const QString& html, const QString& text) {
    // The first occurrence decides which row is cut out, so the text must not appear earlier in
    // the page. Callers add the angle brackets of the cell, as in ">Technician<", where the bare
    // word would be too loose.
    const qsizetype at = html.indexOf(text);
    if (at < 0) return {};
    const qsizetype start = html.lastIndexOf(QLatin1String("<tr"), at);
    const qsizetype end = html.indexOf(QLatin1String("</tr>"), at);
    // An empty result fails a test that expects some content but satisfies one that expects its
    // absence, so the latter must also check that the row was found.
    if (start < 0 || end < 0) return {};
    // The closing </tr> is left out, so the returned text ends with the row's last cell.
    return html.mid(start, end - start);
}

// The text of the HTML as the text document lays it out (what the PDF shows).
QString shownText(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

TEST(ServiceReportHtml, HoldsEverySectionInOrderWithWhatTheCallerGave) {
    const ServiceReport report = sampleReport();
    const QString html = serviceReportHtml(report);
    const char* const sections[] = {"station", "visit", "values", "check", "counters", "log"};
    // A missing section is found at -1, which is not greater than -1 either, so even the first
    // section cannot be absent unnoticed.
    qsizetype previous = -1;
    for (const char* id : sections) {
        const qsizetype at = html.indexOf(QStringLiteral("id=\"%1\"").arg(QLatin1String(id)));
        EXPECT_GT(at, previous) << id;
        previous = at;
    }
    // Each section holds its own texts, after its heading.
    const auto after = [&html](const char* id, const QString& text) {
        // The search runs from the section's id to the end of the page, not just to the next
        // section. The test for section >= 0 has to come first, because a negative start would
        // make indexOf count from the end of the string.
        const qsizetype section = html.indexOf(QStringLiteral("id=\"%1\"").arg(QLatin1String(id)));
        return section >= 0 && html.indexOf(text, section) > section;
    };
    for (const ReportField& f : report.identity) {
        EXPECT_TRUE(after("station", f.name)) << f.name.toStdString();
        EXPECT_TRUE(after("station", f.value)) << f.value.toStdString();
    }
    EXPECT_TRUE(after("visit", report.connection));
    EXPECT_TRUE(after("visit", QStringLiteral("2027-01-05 14:32")));
    EXPECT_TRUE(after("visit", report.technician));
    for (const SnapshotRow& r : report.values.rows) {
        // The page holds names in escaped form, so the raw name would not be found if it contained
        // a markup character. The formatted values here are only digits and dots and can be
        // searched as they are.
        EXPECT_TRUE(after("values", r.name.toHtmlEscaped())) << r.name.toStdString();
        EXPECT_TRUE(after("values", r.text)) << r.name.toStdString();
    }
    // The title counts the rows of one grid and takes the singular for a single row;
    // GroupKind::Main is shown as "Data 1".
    EXPECT_TRUE(after("values", QStringLiteral("Data 1 · unit 1 · 3 rows")));
    EXPECT_TRUE(after("values", QStringLiteral("Virtual · unit 2 · 1 row")));
    for (const CheckStepResult& s : report.check->steps) EXPECT_TRUE(after("check", s.step));
    EXPECT_TRUE(after("check", QStringLiteral("3 steps")));
    for (const ReportField& f : report.counters) EXPECT_TRUE(after("counters", f.value));
    for (const QString& line : report.log) EXPECT_TRUE(after("log", line));
    EXPECT_TRUE(html.contains(report.program));
    // Self-contained: nothing is fetched from elsewhere.
    for (const char* external : {"<link", "src=", "href=", "@import", "url("})
        EXPECT_FALSE(html.contains(QLatin1String(external))) << external;
}

TEST(ServiceReportHtml, CheckResultsAreCountedAndAReportWithoutACheckSaysSo) {
    ServiceReport report = sampleReport();
    const QString html = serviceReportHtml(report);
    EXPECT_TRUE(html.contains(QStringLiteral("1 passed")));
    EXPECT_TRUE(html.contains(QStringLiteral("1 failed")));
    EXPECT_TRUE(html.contains(QStringLiteral("1 skipped")));
    for (const CheckStepResult& s : report.check->steps) {
        // Looking inside the step's own row ties the outcome to the right step; the counts above
        // would still hold if two outcomes were swapped.
        const QString row = rowHolding(html, s.step);
        EXPECT_TRUE(row.contains(checkStepOutcomeName(s.outcome))) << row.toStdString();
        EXPECT_TRUE(row.contains(s.detail)) << row.toStdString();
    }
    report.check.reset();
    const QString without = serviceReportHtml(report);
    EXPECT_TRUE(without.contains(QStringLiteral("No check was run")));
    // The pattern is the attribute as an element carries it, so a style rule for the same class
    // would not match.
    EXPECT_FALSE(without.contains(QStringLiteral("class=\"passed\">")));
    EXPECT_FALSE(without.contains(QStringLiteral(">Step<")));
}

TEST(ServiceReportHtml, AnEmptyTechnicianShowsADash) {
    ServiceReport report = sampleReport();
    report.technician.clear();
    const QString row = rowHolding(serviceReportHtml(report), QStringLiteral(">Technician<"));
    EXPECT_TRUE(row.contains(QStringLiteral("<td>—</td>"))) << row.toStdString();
}

// Every text that comes from outside, each put into its own place in the report: none of them
// becomes markup, and each is shown as the text it is.
TEST(ServiceReportHtml, MarkupInTheStationsTextsAndTheLogIsText) {
    // Each entry writes to one place by a fixed index and relies on sampleReport having filled it,
    // such as check steps 0 and 1 or values row 2. A new text field in the report needs an entry
    // of its own here.
    const std::vector<std::function<void(ServiceReport&, const QString&)>> places = {
        [](ServiceReport& r, const QString& t) { r.station = t; },
        [](ServiceReport& r, const QString& t) { r.identity[0].name = t; },
        [](ServiceReport& r, const QString& t) { r.identity[1].value = t; },
        [](ServiceReport& r, const QString& t) { r.connection = t; },
        [](ServiceReport& r, const QString& t) { r.technician = t; },
        [](ServiceReport& r, const QString& t) { r.values.rows[1].name = t; },
        [](ServiceReport& r, const QString& t) { r.values.rows[2].text = t; },
        [](ServiceReport& r, const QString& t) { r.check->name = t; },
        [](ServiceReport& r, const QString& t) { r.check->steps[0].step = t; },
        [](ServiceReport& r, const QString& t) { r.check->steps[1].detail = t; },
        [](ServiceReport& r, const QString& t) { r.counters[0].name = t; },
        [](ServiceReport& r, const QString& t) { r.counters[1].value = t; },
        [](ServiceReport& r, const QString& t) { r.log[1] = t; },
        [](ServiceReport& r, const QString& t) { r.program = t; },
        [](ServiceReport& r, const QString& t) {
            Snapshot reference = r.values;
            // The row has to differ for the reference's text to be shown beside it, so the value
            // is changed from 3 to 4 along with the text.
            reference.rows[2].value += 1;
            reference.rows[2].text = t;
            r.reference = ReportReference{t, reference};
        },
    };
    for (std::size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh report for each place keeps the hostile text out of the others, so a failure
        // points to the place in the trace.
        ServiceReport report = sampleReport();
        // A % too: a place for a number in a text must not take it.
        const QString hostile =
            QStringLiteral("<b id=\"x%1\">&amp;</b><script>alert(1)</script> %2 '").arg(i);
        // For place 3 the text begins <b id="x3"> and still contains %2, since arg(i) filled only
        // %1. If the report put this text into a template and then called arg again, the %2 would
        // be replaced and the last check below would fail.
        places[i](report, hostile);
        const QString html = serviceReportHtml(report);
        EXPECT_FALSE(html.contains(QStringLiteral("<b id=\"x%1\"").arg(i)));
        EXPECT_FALSE(html.contains(QStringLiteral("<script")));
        // An ampersand is escaped even where it already starts an entity: &amp; in the text must
        // become &amp;amp; in the page, or the reader would see a bare & instead.
        EXPECT_TRUE(html.contains(QStringLiteral("&lt;b id=&quot;x%1&quot;&gt;&amp;amp;&lt;/b&gt;")
                                      .arg(i)));
        // Parsing undoes the escaping exactly once, so text escaped twice or cut short fails here.
        EXPECT_TRUE(shownText(html).contains(hostile)) << hostile.toStdString();
    }
}

TEST(ServiceReportHtml, LogLinesAreKeptAsTheyAreInMonospaceAndControlCharactersShowAsPictures) {
    ServiceReport report = sampleReport();
    // The lines cover runs of spaces at both ends, a tab, a control character and an empty last
    // line.
    report.log = {QStringLiteral("Read Error Result:-1 Addr1:200 Addr2:263"),
                  QStringLiteral("  indented\tand tabbed  "), QStringLiteral("bell\x07 end"),
                  QString()};
    const QString html = serviceReportHtml(report);
    // Without the option the dot stops at a line break, and a log of several lines would never
    // match.
    const QRegularExpression log(QStringLiteral("<pre class=\"log\">(.*)</pre>"),
                                 QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = log.match(html);
    ASSERT_TRUE(m.hasMatch());
    // Lines are joined by a line break, so the final one here comes from the empty fourth line.
    // The bell, code 7, becomes the picture at 0x2400 + 7, while the tab is kept although it is a
    // control character too.
    EXPECT_EQ(m.captured(1), QStringLiteral("Read Error Result:-1 Addr1:200 Addr2:263\n"
                                            "  indented\tand tabbed  \n"
                                            "bell\u2407 end\n"));
    EXPECT_TRUE(html.contains(QStringLiteral("monospace")));
    EXPECT_FALSE(html.contains(QChar(0x07)));
}

// Against a reference: the row that differs shows the reference's value beside the value read
// and is marked; the row that is the same and the row not read now are not marked.
TEST(ServiceReportHtml, RowsThatDifferFromTheReferenceAreMarkedWithItsValue) {
    ServiceReport report = sampleReport();
    // The third row is not read, so sampleRow drops its -1250. The reference has -1000 for it, and
    // this must not count as a difference.
    report.values.rows = {
        sampleRow(Main, 83, "Archive Delta Max", vtUnsigned, 66),
        sampleRow(Main, 84, "Relais Control", vtUnsigned, 3),
        sampleRow(Main, 208, "Alarm Low Fühler reg. 1", vtCenti, -1250, kNotRead),
    };
    Snapshot reference;
    reference.rows = {
        sampleRow(Main, 83, "Archive Delta Max", vtUnsigned, 66),
        sampleRow(Main, 84, "Relais Control", vtUnsigned, 1),
        sampleRow(Main, 208, "Alarm Low Fühler reg. 1", vtCenti, -1000),
    };
    report.reference = ReportReference{QStringLiteral("station-2026.csv"), reference};
    const QString html = serviceReportHtml(report);

    const QString same = rowHolding(html, QStringLiteral("Archive Delta Max"));
    const QString differs = rowHolding(html, QStringLiteral("Relais Control"));
    const QString unread = rowHolding(html, QStringLiteral("Alarm Low Fühler reg. 1"));
    EXPECT_TRUE(differs.contains(QStringLiteral("class=\"differs\""))) << differs.toStdString();
    EXPECT_TRUE(differs.contains(QStringLiteral("<td>3</td>"))) << differs.toStdString();
    // The "<" right after the 1 makes sure the reference's value ends there; 10 or 1.5 would not
    // match.
    EXPECT_TRUE(differs.contains(QStringLiteral("≠ 1<"))) << differs.toStdString();
    for (const QString& row : {same, unread}) {
        // Without this, a row that was not found would pass the two checks for absence that
        // follow.
        EXPECT_FALSE(row.isEmpty());
        EXPECT_FALSE(row.contains(QStringLiteral("differs"))) << row.toStdString();
        EXPECT_FALSE(row.contains(QStringLiteral("≠"))) << row.toStdString();
    }
    EXPECT_TRUE(same.contains(QStringLiteral("same")));
    EXPECT_TRUE(unread.contains(QStringLiteral("not read")));
    // Counted over the whole page, which also catches a mark set outside the three rows looked at.
    EXPECT_EQ(html.count(QStringLiteral("class=\"differs\"")), 1);
    EXPECT_TRUE(html.contains(QStringLiteral("station-2026.csv")));
    EXPECT_TRUE(html.contains(QStringLiteral("1 row differs")));
    EXPECT_TRUE(html.contains(QStringLiteral(">Reference<")));

    // Without a reference nothing is marked, and there is no column for it.
    report.reference.reset();
    const QString plain = serviceReportHtml(report);
    EXPECT_FALSE(plain.contains(QStringLiteral("class=\"differs\"")));
    EXPECT_FALSE(plain.contains(QStringLiteral("≠")));
    EXPECT_FALSE(plain.contains(QStringLiteral(">Reference<")));
    EXPECT_TRUE(plain.contains(QStringLiteral("No reference snapshot")));
}

TEST(ServiceReportHtml, EachRowsStatusSaysHowItsReadEnded) {
    ServiceReport report = sampleReport();
    // One row for each kind of result: 0 for a good read, -1 for a time-out, a positive code for
    // an exception, and kNotRead. There is no reference, so no text about a comparison enters the
    // rows.
    report.values.rows = {
        sampleRow(Main, 10, "Seriennummer Repeater 1", vtSerial, 0x00710001),
        sampleRow(Main, 12, "Startdatum Repeater 1", vtDate, 0, -1),
        sampleRow(Main, 13, "Firmwareversion Repeater 1", vtVersion, 0, 5),
        sampleRow(Main, 14, "Hardwareversion Repeater 1", vtVersion, 0, kNotRead),
    };
    const QString html = serviceReportHtml(report);
    const struct {
        const char* name;
        const char* address;
        const char* status;
    } cases[] = {
        {"Seriennummer Repeater 1", "10-11", "ok"},
        {"Startdatum Repeater 1", "12", "time-out (-1)"},
        {"Firmwareversion Repeater 1", "13", "exception (5)"},
        {"Hardwareversion Repeater 1", "14", "not read"},
    };
    for (const auto& c : cases) {
        const QString row = rowHolding(html, QString::fromUtf8(c.name));
        // A vtSerial value fills two registers, so the row at address 10 shows 10-11 and the next
        // one starts at 12. The cell tags around the number keep 12 from matching a longer
        // address.
        EXPECT_TRUE(row.contains(QStringLiteral("<td>%1</td>").arg(QLatin1String(c.address))))
            << row.toStdString();
        // The status has to be the last cell; this works because rowHolding stops just before
        // </tr>.
        EXPECT_TRUE(row.endsWith(QStringLiteral("<td>%1</td>").arg(QLatin1String(c.status))))
            << row.toStdString();
    }
}

} // namespace
} // namespace tarvolin::test
