/*
 * Builds the report as one growing string: serviceReportHtml writes the head and style sheet, then
 * passes the string by reference to helpers that append to it, so the order of calls is the order
 * on the page. Text is escaped where it enters the markup: note and fieldList take plain text and
 * escape it themselves, while section and the table helpers also insert ready markup or fixed
 * words unchanged. The values are first split into runs by grid and unit and compared with the
 * reference, because the summary above the tables needs the totals of all runs.
 */
#include "report/service_report.h"

#include "comm/result_codes.h"
#include "regmap/grid_rows.h"
#include "snapshot/snapshot_compare.h"

#include <QLatin1StringView>

#include <array>

namespace tarvolin {

namespace {

// The same style sheet serves a browser and the text document that lays out the PDF, which
// knows a part of CSS only: the tables' layout is given by attributes both understand.
const char* const kStyle = R"(
body { font-family: 'DejaVu Sans', 'Helvetica', 'Arial', sans-serif; font-size: 9pt; color: #1a1a1a; }
h1 { font-size: 18pt; color: #17324d; margin-top: 0px; margin-bottom: 2px; }
h2 { font-size: 12pt; color: #17324d; margin-top: 20px; margin-bottom: 5px; }
h3 { font-size: 9.5pt; color: #17324d; margin-top: 12px; margin-bottom: 4px; }
p { margin-top: 2px; margin-bottom: 5px; }
.subtitle { font-size: 10pt; color: #444444; margin-bottom: 8px; }
.note { color: #666666; }
.fieldname { color: #555555; }
table { border-collapse: collapse; }
table.values { table-layout: fixed; }
table.values td, table.values th { font-size: 7pt; }
th { text-align: left; font-weight: bold; color: #ffffff; background-color: #17324d; }
tr.differs td { font-weight: bold; }
.mark { color: #a30000; font-weight: bold; }
.passed { color: #1a7f37; font-weight: bold; }
.failed { color: #a30000; font-weight: bold; }
.skipped { color: #666666; }
pre.log { font-family: 'DejaVu Sans Mono', 'Courier New', monospace; font-size: 7pt; white-space: pre-wrap; }
.foot { color: #666666; font-size: 7.5pt; margin-top: 18px; }
)";

// Row and head colours are written as bgcolor attributes on the cells and rows. This one repeats
// the th background of the style sheet, so the two have to be changed together.
constexpr const char* kHeaderColour = "#17324d";
constexpr const char* kStripeColour = "#eef1f5";
constexpr const char* kDiffersColour = "#ffd27a";

// A value table is cut into tables of this many rows: the text document lays out several
// short tables much faster than one long one, and each repeats the column heads.
constexpr std::size_t kRowsPerTable = 400;

// Texts from outside (a station's names and values, the log) as text and nothing else. Control
// characters, which HTML has no place for, are shown as their pictures (U+2400 onwards).
QString escaped(const QString& text) {
    // Works character by character in a single pass, so the & of an entity just written is never
    // escaped again. Escaping a text twice would show: "<" would appear on the page as "&lt;".
    QString out;
    // An eighth more than the input leaves room for some entities; a text with more of them just
    // makes the string grow.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'&': out += QLatin1StringView("&amp;"); break;
        case u'<': out += QLatin1StringView("&lt;"); break;
        case u'>': out += QLatin1StringView("&gt;"); break;
        case u'"': out += QLatin1StringView("&quot;"); break;
        case u'\'': out += QLatin1StringView("&#39;"); break;
        // Tab and line feed stay real characters, which the log's pre block shows as spacing and
        // line breaks. A carriage return is not among them and becomes a picture below.
        case u'\t':
        case u'\n': out += c; break;
        default:
            // The pictures lie in the same order as the control codes, so adding the code is
            // enough: 0x0D becomes U+240D. Delete, 0x7F, lies outside that run and has its own
            // picture.
            if (u < 0x20) out += QChar(char16_t(0x2400 + u));
            else if (u == 0x7F) out += QChar(char16_t(0x2421));
            else out += c;
        }
    }
    return out;
}

QString dateText(const QDateTime& date) {
    if (!date.isValid()) return QStringLiteral("—");
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char(' ') +
           date.timeZoneAbbreviation();
}

// Trimming serves only the test: a text of nothing but spaces becomes a dash, any other is
// returned with its spaces kept.
QString orDash(const QString& text) {
    return text.trimmed().isEmpty() ? QStringLiteral("—") : text;
}

// The checks run from the special numbers to the general: 0 and kNotRead have words of their own,
// a known result code gives its name with the number in brackets, and a number without a name
// still appears as "error <number>". valueTable inserts the result unescaped, so no text from a
// station belongs in here.
QString statusText(int readResult) {
    if (readResult == 0) return QStringLiteral("ok");
    if (readResult == kNotRead) return QStringLiteral("not read");
    if (const std::optional<ResultCode> rc = resultFromNumber(readResult))
        return QStringLiteral("%1 (%2)").arg(QLatin1StringView(resultName(*rc))).arg(readResult);
    return QStringLiteral("error %1").arg(readResult);
}

// The id and title go into the markup unescaped, so they have to be fixed texts of the program.
// newPage adds a page break before the heading, which takes effect only where the document is laid
// out in pages.
void section(QString& html, const char* id, const char* title, bool newPage = false) {
    html += QStringLiteral("<h2 id=\"%1\"%2>%3</h2>\n")
                .arg(QLatin1StringView(id),
                     newPage ? QStringLiteral(" style=\"page-break-before: always\"") : QString(),
                     QLatin1StringView(title));
}

// Takes plain text: markup passed in here would be escaped and appear as characters on the page.
void note(QString& html, const QString& text) {
    html += QStringLiteral("<p class=\"note\">%1</p>\n").arg(escaped(text));
}

// Takes plain names and values, and an empty value is shown as a dash. Both cells are filled by
// one arg() call, so a "%2" inside a name stays text instead of being taken for the value's place.
void fieldList(QString& html, const std::vector<ReportField>& fields) {
    html += QStringLiteral("<table class=\"fields\" width=\"100%\" cellspacing=\"0\" "
                           "cellpadding=\"2\">\n");
    for (const ReportField& f : fields)
        html += QStringLiteral("<tr><td class=\"fieldname\" width=\"32%\">%1</td><td>%2</td></tr>\n")
                    .arg(escaped(f.name), escaped(orDash(f.value)));
    html += QStringLiteral("</table>\n");
}

// ---- Values ---------------------------------------------------------------------------------

struct Column {
    const char* title;
    int percent;
};
// The widths are percentages and add up to 100 in both lists. The order has to match the cells
// valueTable writes for each row, since nothing else ties a head to its column.
constexpr std::array<Column, 5> kColumns = {{
    {"Address", 11}, {"Name", 46}, {"Type", 9}, {"Value", 20}, {"Status", 14}}};
// The reference column's 16 per cent are taken from Name (9), Value (4), Status (2) and Type (1).
// It stands fifth because valueTable writes its cell between the value and the status.
constexpr std::array<Column, 6> kColumnsWithReference = {{
    {"Address", 11}, {"Name", 37}, {"Type", 8}, {"Value", 16}, {"Reference", 16}, {"Status", 12}}};

// A template because the two column lists differ in length, which is part of a std::array's type.
template <std::size_t N> QString headRow(const std::array<Column, N>& columns) {
    QString row = QStringLiteral("<thead><tr>");
    for (const Column& c : columns)
        row += QStringLiteral("<th width=\"%1%\" bgcolor=\"%2\">%3</th>")
                   .arg(c.percent)
                   .arg(QLatin1StringView(kHeaderColour), QLatin1StringView(c.title));
    return row + QStringLiteral("</tr></thead>\n");
}

// What the reference column says of a row: its value where it differs, else a short note.
QString referenceCell(const RowCompare& c) {
    switch (c.kind) {
    case RowComparison::Differs:
        return QStringLiteral("<span class=\"mark\">≠ %1</span>").arg(escaped(c.fileText));
    case RowComparison::Same:
        return QStringLiteral("<span class=\"note\">same</span>");
    // With no present value to compare, the file's value is shown without the mark of a
    // difference.
    case RowComparison::UnreadNow:
        return QStringLiteral("<span class=\"note\">%1</span>").arg(escaped(c.fileText));
    case RowComparison::UnreadInFile:
        return QStringLiteral("<span class=\"note\">not read then</span>");
    case RowComparison::MissingInFile:
        return QStringLiteral("<span class=\"note\">absent</span>");
    case RowComparison::Unmatched:
        return QStringLiteral("<span class=\"note\">another map</span>");
    }
    // The switch has no default, so a compiler can warn when a new kind of comparison lacks a case
    // here.
    return {};
}

// A null `marks` means that there is no reference and selects the five-column form. Otherwise
// marks->rows runs parallel to `rows`: the same index is the same row.
void valueTable(QString& html, std::span<const SnapshotRow> rows, const SnapshotComparison* marks) {
    const QString head = marks ? headRow(kColumnsWithReference) : headRow(kColumns);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Opens a new table at rows 0, 400, 800 and so on, closing the one before it except at the
        // first. 1000 rows give tables of 400, 400 and 200 rows; the last is closed after the
        // loop.
        if (i % kRowsPerTable == 0) {
            if (i) html += QStringLiteral("</table>\n");
            html += QStringLiteral("<table class=\"values\" width=\"100%\" cellspacing=\"0\" "
                                   "cellpadding=\"1\">\n") +
                    head;
        }
        const SnapshotRow& r = rows[i];
        // A row without an entry in the comparison gets no mark. Its reference cell is still
        // written below, but empty, so that the status stays under its own head.
        const RowCompare* mark = marks && i < marks->rows.size() ? &marks->rows[i] : nullptr;
        const bool differs = mark && mark->kind == RowComparison::Differs;
        // The colour of a difference wins over the stripe. The stripe follows the index in the
        // whole run, and as kRowsPerTable is even, each table begins with an unstriped row.
        html += differs ? QStringLiteral("<tr class=\"differs\" bgcolor=\"%1\">")
                              .arg(QLatin1StringView(kDiffersColour))
                : i % 2 ? QStringLiteral("<tr bgcolor=\"%1\">").arg(QLatin1StringView(kStripeColour))
                        : QStringLiteral("<tr>");
        // The four texts are filled in together, so a % in a station's name or value is not read
        // as a place. A row that was not read has an empty value cell, and its status says why.
        html += QStringLiteral("<td>%1</td><td>%2</td><td>%3</td><td>%4</td>")
                    .arg(addressText(r.rowState(), r.grid), escaped(r.name), typeName(r.type),
                         r.read() ? escaped(r.text) : QString());
        if (marks) html += QStringLiteral("<td>%1</td>").arg(mark ? referenceCell(*mark) : QString());
        html += QStringLiteral("<td>%1</td></tr>\n").arg(statusText(r.readResult));
    }
    // No rows means that no table was opened, so there is none to close.
    if (!rows.empty()) html += QStringLiteral("</table>\n");
}

void values(QString& html, const ServiceReport& report) {
    section(html, "values", "Values");
    const std::vector<SnapshotRow>& all = report.values.rows;
    if (all.empty()) {
        note(html, QStringLiteral("No values were read."));
        return;
    }
    const auto read = std::count_if(all.begin(), all.end(),
                                    [](const SnapshotRow& r) { return r.read(); });
    QString summary = QStringLiteral("%1 rows, %2 read").arg(all.size()).arg(read);
    // The cast is needed for a comparison of like types: count_if returns a signed count, size()
    // an unsigned one.
    if (std::size_t(read) < all.size())
        summary += QStringLiteral(", %1 not read or failed").arg(all.size() - std::size_t(read));
    summary += QLatin1Char('.');

    // Each grid's rows lie together, in grid order: Data 1, then Virtual.
    struct Grid {
        // `rows` is a view into the report's own rows, not a copy, so the report has to outlive
        // the list of grids; here it does, as both are used only within this call.
        GroupKind kind;
        std::span<const SnapshotRow> rows;
        SnapshotComparison marks;
    };
    std::vector<Grid> grids;
    // Cuts the list into runs of neighbouring rows with the same grid and unit. Three Data 1 rows
    // followed by two Virtual rows of one unit give the runs 0-2 and 3-4. Only neighbours are
    // joined: rows of one grid lying apart would come out under two headings. The inner loop
    // always takes at least row i, so the outer one moves on.
    for (std::size_t i = 0; i < all.size();) {
        std::size_t end = i;
        while (end < all.size() && all[end].grid == all[i].grid && all[end].unit == all[i].unit)
            ++end;
        Grid g{all[i].grid, std::span(all).subspan(i, end - i), {}};
        // Each run is compared by itself, which keeps the marks' indexes in step with the run's
        // rows. Without a reference the marks stay empty and are not passed on below.
        if (report.reference) g.marks = compareSnapshots(g.rows, g.kind, report.reference->snapshot);
        grids.push_back(std::move(g));
        i = end;
    }
    if (report.reference) {
        std::size_t differ = 0, same = 0;
        for (const Grid& g : grids) {
            differ += g.marks.count(RowComparison::Differs);
            same += g.marks.count(RowComparison::Same);
        }
        // What is left over after the two counts covers the remaining kinds together: of 120 rows
        // with 3 differing and 100 the same, 17 were not compared.
        const std::size_t other = all.size() - differ - same;
        // From here on the summary holds markup, so it is added to the page unescaped and the
        // reference's name has to be escaped here. The name is filled into a piece of its own, out
        // of reach of the arg() calls that insert the counts.
        summary += QStringLiteral(" Compared with the reference snapshot %1: ")
                       .arg(escaped(report.reference->name));
        // Three wordings for none, one and several. The last two end in "marked", which the next
        // line completes, hence its test for a count other than 0.
        summary += differ == 0 ? QStringLiteral("no row differs")
                   : differ == 1
                       ? QStringLiteral("<span class=\"mark\">1 row differs</span>, marked")
                       : QStringLiteral("<span class=\"mark\">%1 rows differ</span>, marked")
                             .arg(differ);
        if (differ) summary += QStringLiteral(" with the reference’s value beside the value read");
        summary += QStringLiteral("; %1 the same; %2 not compared (not read now or then, or not "
                                  "in the reference).")
                       .arg(same)
                       .arg(other);
    } else {
        summary += QStringLiteral(" No reference snapshot: nothing is marked.");
    }
    html += QStringLiteral("<p>%1</p>\n").arg(summary);

    // The tables can only follow now, after the summary that needed the totals of every run.
    for (const Grid& g : grids) {
        html += QStringLiteral("<h3>%1 · unit %2 · %3</h3>\n")
                    .arg(gridName(g.kind))
                    .arg(g.rows.front().unit)
                    .arg(g.rows.size() == 1 ? QStringLiteral("1 row")
                                            : QStringLiteral("%1 rows").arg(g.rows.size()));
        // The null pointer, not an empty comparison, tells valueTable to leave out the reference
        // column.
        valueTable(html, g.rows, report.reference ? &g.marks : nullptr);
    }
}

// ---- Check --------------------------------------------------------------------------------------

void check(QString& html, const ServiceReport& report) {
    section(html, "check", "Check");
    if (!report.check) {
        note(html, QStringLiteral("No check was run during this visit."));
        return;
    }
    const ReportCheck& c = *report.check;
    // Indexed by the outcome's number: Passed 0, Failed 1, Skipped 2. A further outcome needs a
    // larger array, or the count below would write past its end.
    std::array<std::size_t, 3> counts{};
    for (const CheckStepResult& s : c.steps) ++counts[std::size_t(s.outcome)];
    // Used twice below: as the number shown and to choose its class, red "failed" from one failure
    // on and grey "note" at zero.
    const std::size_t failed = counts[std::size_t(CheckStepOutcome::Failed)];
    // All at once: a % in the check's name is text, not a place for the next number.
    html += QStringLiteral("<p>Check%1: %2 steps, <span class=\"passed\">%3 passed</span>, "
                           "<span class=\"%4\">%5 failed</span>, %6 skipped.</p>\n")
                .arg(c.name.isEmpty() ? QString() : QLatin1Char(' ') + escaped(c.name),
                     QString::number(c.steps.size()),
                     QString::number(counts[std::size_t(CheckStepOutcome::Passed)]),
                     failed ? QStringLiteral("failed") : QStringLiteral("note"),
                     QString::number(failed),
                     QString::number(counts[std::size_t(CheckStepOutcome::Skipped)]));
    // A check without steps ends with its line of zero counts, without a table of heads alone.
    if (c.steps.empty()) return;
    html += QStringLiteral("<table class=\"values\" width=\"100%\" cellspacing=\"0\" "
                           "cellpadding=\"2\">\n<thead><tr>"
                           "<th width=\"35%\" bgcolor=\"%1\">Step</th>"
                           "<th width=\"10%\" bgcolor=\"%1\">Result</th>"
                           "<th width=\"55%\" bgcolor=\"%1\">Detail</th></tr></thead>\n")
                .arg(QLatin1StringView(kHeaderColour));
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const CheckStepResult& s = c.steps[i];
        // The word is both the text of the cell and its CSS class, so checkStepOutcomeName and the
        // classes in kStyle have to keep the same spelling.
        const QString outcome = checkStepOutcomeName(s.outcome);
        html += (i % 2 ? QStringLiteral("<tr bgcolor=\"%1\">").arg(QLatin1StringView(kStripeColour))
                       : QStringLiteral("<tr>")) +
                QStringLiteral("<td>%1</td><td class=\"%2\">%2</td><td>%3</td></tr>\n")
                    .arg(escaped(s.step), outcome, escaped(s.detail));
    }
    html += QStringLiteral("</table>\n");
}

} // namespace

QString checkStepOutcomeName(CheckStepOutcome outcome) {
    switch (outcome) {
    case CheckStepOutcome::Passed: return QStringLiteral("passed");
    case CheckStepOutcome::Failed: return QStringLiteral("failed");
    case CheckStepOutcome::Skipped: return QStringLiteral("skipped");
    }
    return {};
}

QString serviceReportHtml(const ServiceReport& report) {
    // Escaped once here, then used in both the title and the heading; escaping it again there
    // would show the entities.
    const QString station = report.station.isEmpty() ? QStringLiteral("station of unknown serial number")
                                                     : QStringLiteral("station %1").arg(escaped(report.station));
    QString html;
    // Some 250 characters a value row.
    html.reserve(8192 + qsizetype(report.values.rows.size()) * 260 + report.log.size() * 100);
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>Service report, %1</title>\n<style>")
                .arg(station);
    // Appended after arg() has filled in the title, so nothing in the style sheet can be taken for
    // a place to fill.
    html += QLatin1StringView(kStyle);
    html += QStringLiteral("</style>\n</head>\n<body>\n");

    html += QStringLiteral("<h1>Service report</h1>\n<p class=\"subtitle\">Radio receiving %1 · %2</p>\n")
                .arg(station, dateText(report.date));

    section(html, "station", "Station");
    if (report.identity.empty())
        note(html, QStringLiteral("The station's identity was not read."));
    else
        fieldList(html, report.identity);

    section(html, "visit", "Visit");
    // Needs no test for missing data: fieldList shows an empty connection or technician as a dash,
    // and dateText does the same for an invalid date.
    fieldList(html, {{QStringLiteral("Connection"), report.connection},
                      {QStringLiteral("Date"), dateText(report.date)},
                      {QStringLiteral("Technician"), report.technician}});

    values(html, report);
    check(html, report);

    section(html, "counters", "Link counters");
    if (report.counters.empty())
        note(html, QStringLiteral("No counters."));
    else
        fieldList(html, report.counters);

    // The log runs long: on paper it follows on pages of its own.
    section(html, "log", "Session log", true);
    if (report.log.isEmpty()) {
        note(html, QStringLiteral("The log of the visit is empty."));
    } else {
        html += QStringLiteral("<pre class=\"log\">");
        for (qsizetype i = 0; i < report.log.size(); ++i) {
            // The line feed goes before every line but the first, so the block does not end with
            // an empty line. Three entries give two line feeds.
            if (i) html += QLatin1Char('\n');
            html += escaped(report.log[i]);
        }
        html += QStringLiteral("</pre>\n");
    }

    // Program and date are filled in by one call, so a % in the program's name stays text; an
    // empty name becomes a dash.
    html += QStringLiteral("<p class=\"foot\">Made by %1 on %2.</p>\n</body>\n</html>\n")
                .arg(escaped(orDash(report.program)), dateText(report.date));
    return html;
}

} // namespace tarvolin
