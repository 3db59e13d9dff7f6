/*
 * Reads and writes a register map as CSV: a first line giving the address base, a header naming
 * the columns in any order, then one row a line. The reader splits each line, uses the header to
 * find each field, and has rowOf turn the fields into a RowInput that buildRow checks against the
 * base. The first error ends the reading and is returned with its line and column. The writer puts
 * out every column in the fixed order of kColumns.
 */
#include "workbench/register_map_file.h"

#include "workbench/csv_fields.h"
#include "workbench/number_text.h"
#include "workbench/row_input.h"

#include <QHash>
#include <QStringList>

#include <array>

namespace tarvolin {
namespace {

// The columns in the order a file is written, as RowField counts them.
constexpr std::array<RowField, 10> kColumns = {
    RowField::name,  RowField::table,  RowField::address,  RowField::type, RowField::order,
    RowField::scale, RowField::offset, RowField::decimals, RowField::unit, RowField::writable,
};
// These must be in the header. Any other column may be left out, and its fields then read as
// empty.
constexpr RowField kRequired[] = {RowField::name, RowField::table, RowField::address,
                                  RowField::type};

// Reader and writer both use this text, so a change here also changes which files are accepted.
QString baseLine(AddressBase base) {
    return QStringLiteral("# address base %1").arg(base == AddressBase::one ? 1 : 0);
}

QString columnList() {
    QStringList names;
    for (RowField f : kColumns) names << QLatin1String(rowFieldName(f));
    return names.join(QLatin1String(", "));
}

MapReadResult failure(int line, int column, const QString& text) {
    MapReadResult r;
    r.error = {line, column, text};
    return r;
}

// Takes plain digits only, without sign or blanks. The limit of nine keeps the result at 999999999
// or less, so neither the sum here nor a later cast to int can overflow.
std::optional<int64_t> wholeNumberText(QStringView text) {
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    int64_t n = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

// One row's fields, each at its column of the header, as a row, or the field it fails at.
struct CsvRow {
    // Empty when the row was refused; only then do field and error matter.
    std::optional<DeviceRow> row;
    RowField field = RowField::name;
    QString error;
};

// `at` is indexed by the value of RowField, and a null entry is a column the header doesn't have.
// An absent column and an empty field are treated alike.
CsvRow rowOf(const std::array<const CsvField*, kColumns.size()>& at, AddressBase base) {
    const auto text = [&](RowField f) {
        const CsvField* field = at[static_cast<std::size_t>(f)];
        return field ? field->text : QString();
    };
    const auto fail = [](RowField f, const QString& error) {
        CsvRow r;
        r.field = f;
        r.error = error;
        return r;
    };
    RowInput input;
    input.name = text(RowField::name);
    input.table = text(RowField::table);
    input.type = text(RowField::type);
    input.order = text(RowField::order);
    input.unit = text(RowField::unit);
    const std::optional<int64_t> address = wholeNumberText(text(RowField::address));
    if (!address)
        return fail(RowField::address, QStringLiteral("address \"%1\" is not a whole number")
                                           .arg(text(RowField::address)));
    input.address = *address;
    for (RowField f : {RowField::scale, RowField::offset}) {
        // An empty field keeps the default that RowInput starts with.
        if (text(f).isEmpty()) continue;
        // fileNumber takes no decimal comma, so a quoted "0,5" is refused here although
        // readNumberText would read it as 0.5.
        const std::optional<double> n = fileNumber(text(f));
        if (!n)
            return fail(f, QStringLiteral("%1 \"%2\" is no number")
                               .arg(QLatin1String(rowFieldName(f)), text(f)));
        (f == RowField::scale ? input.scale : input.offset) = *n;
    }
    if (!text(RowField::decimals).isEmpty()) {
        const std::optional<int64_t> d = wholeNumberText(text(RowField::decimals));
        // No test for a negative value is needed, as wholeNumberText takes no sign.
        if (!d || *d > kMaxDecimals)
            return fail(RowField::decimals, QStringLiteral("decimals \"%1\" are not 0 to %2")
                                                .arg(text(RowField::decimals))
                                                .arg(kMaxDecimals));
        input.decimals = int(*d);
    }
    const QString writable = text(RowField::writable);
    if (!writable.isEmpty() && writable != QLatin1String("0") && writable != QLatin1String("1"))
        return fail(RowField::writable,
                    QStringLiteral("writable \"%1\" is not 0 or 1").arg(writable));
    // An empty or absent field means not writable.
    input.writable = writable == QLatin1String("1");
    // The checks above cover only the form of single fields; buildRow has the final say and names
    // the field it refuses.
    const RowBuild built = buildRow(input, base);
    if (!built.row) return fail(built.problem.field, built.problem.message);
    CsvRow r;
    r.row = built.row;
    return r;
}

} // namespace

MapReadResult readMapCsv(QByteArrayView contents) {
    const TextOfFile file = textOfFile(contents, kMapMaxBytes, QStringLiteral("register map"));
    if (!file.ok()) return failure(file.error.line, file.error.column, file.error.text);
    // Splitting at line feeds comes before any CSV parsing, so a quoted field can't run over a
    // line end. The list has at least one entry even for an empty text, which makes lines[0]
    // valid. The views below point into it.
    const QStringList lines = file.text.split(QLatin1Char('\n'));

    DeviceMap map;
    QStringView first(lines[0]);
    // Files with CRLF line ends leave a carriage return here, which would otherwise become part of
    // the last field.
    if (first.endsWith(QLatin1Char('\r'))) first.chop(1);
    if (first.trimmed() == baseLine(AddressBase::zero)) map.base = AddressBase::zero;
    else if (first.trimmed() == baseLine(AddressBase::one)) map.base = AddressBase::one;
    else
        return failure(1, 0, QStringLiteral("not a register map: the first line is \"%1\" or "
                                            "\"%2\", the base the file's addresses count from")
                                 .arg(baseLine(AddressBase::zero), baseLine(AddressBase::one)));

    // Where each column is in a line, by the header.
    std::array<qsizetype, kColumns.size()> columnAt;
    // Maps an index in kColumns to the position in a line, -1 for absent. The header
    // "address,name,type,table" gives name 1, table 3, address 0 and type 2.
    columnAt.fill(-1);
    qsizetype headerFields = 0;
    bool headerSeen = false;
    QHash<QString, int> names; // name -> line
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int lineNo = int(i) + 1;
        QStringView line(lines[i]);
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const CsvLineResult split = splitCsvFields(line);
        if (!split.fields) return failure(lineNo, split.column, split.error);
        const std::vector<CsvField>& fields = *split.fields;
        // The first line that is neither blank nor a comment is the header.
        if (!headerSeen) {
            headerSeen = true;
            headerFields = qsizetype(fields.size());
            for (std::size_t k = 0; k < fields.size(); ++k) {
                std::size_t c = 0;
                while (c < kColumns.size() && fields[k].text != QLatin1String(rowFieldName(kColumns[c])))
                    ++c;
                if (c == kColumns.size())
                    return failure(lineNo, fields[k].column,
                                   QStringLiteral("unknown column \"%1\" (%2)")
                                       .arg(fields[k].text, columnList()));
                // A second column of the same name would silently replace the first.
                if (columnAt[c] >= 0)
                    return failure(lineNo, fields[k].column,
                                   QStringLiteral("the column \"%1\" is given twice").arg(fields[k].text));
                columnAt[c] = qsizetype(k);
            }
            for (RowField f : kRequired)
                if (columnAt[static_cast<std::size_t>(f)] < 0)
                    return failure(lineNo, 0, QStringLiteral("the column \"%1\" is missing")
                                                  .arg(QLatin1String(rowFieldName(f))));
            continue;
        }
        // Tested before the row is parsed, so exactly kMapMaxRows rows are allowed and the next
        // one fails.
        if (map.rows.size() >= kMapMaxRows)
            return failure(lineNo, 0, QStringLiteral("more than %1 rows: no register map").arg(kMapMaxRows));
        // With too many fields the error points at the first extra one: under a header of 4 that
        // is the fifth field. With too few there is no field to point at, hence column 0. Past
        // this test the positions in columnAt are valid for `fields`.
        if (qsizetype(fields.size()) != headerFields)
            return failure(lineNo, qsizetype(fields.size()) > headerFields
                                       ? fields[std::size_t(headerFields)].column
                                       : 0,
                           QStringLiteral("%1 fields, the header has %2")
                               .arg(fields.size())
                               .arg(headerFields));
        // The pointers refer to the fields of this line and are used only within this pass of the
        // loop.
        std::array<const CsvField*, kColumns.size()> at{};
        for (std::size_t c = 0; c < kColumns.size(); ++c)
            if (columnAt[c] >= 0) at[c] = &fields[std::size_t(columnAt[c])];
        // buildRow may refuse a field whose column isn't in the header; the error then gets column
        // 0.
        const auto columnOf = [&](RowField f) {
            const CsvField* field = at[static_cast<std::size_t>(f)];
            return field ? field->column : 0;
        };
        const CsvRow row = rowOf(at, map.base);
        if (!row.row) return failure(lineNo, columnOf(row.field), row.error);
        if (const auto seen = names.constFind(row.row->name); seen != names.constEnd())
            return failure(lineNo, columnOf(RowField::name),
                           QStringLiteral("the name \"%1\" is given twice (line %2)")
                               .arg(row.row->name)
                               .arg(*seen));
        // Keeps the line number, so that a repeated name can be reported with the line where it
        // first stood.
        names.insert(row.row->name, lineNo);
        map.rows.push_back(*row.row);
    }
    // A header without rows is accepted and gives an empty map.
    if (!headerSeen) return failure(0, 0, QStringLiteral("no header line after the address base"));
    MapReadResult ok;
    ok.map = std::move(map);
    return ok;
}

QByteArray writeMapCsv(const DeviceMap& map) {
    QStringList header;
    for (RowField f : kColumns) header << QLatin1String(rowFieldName(f));
    QString text = baseLine(map.base) + QLatin1Char('\n') + header.join(QLatin1Char(',')) +
                   QLatin1Char('\n');
    for (const DeviceRow& row : map.rows) {
        const RowTexts t = rowTexts(row, map.base);
        // The values must stand in the order of kColumns, since the header above is made from it
        // and nothing else ties the two together.
        text += csvRecord({t.name, t.table, t.address, t.type, t.order, t.scale, t.offset,
                           t.decimals, t.unit, t.writable ? QStringLiteral("1") : QStringLiteral("0")});
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

} // namespace tarvolin
