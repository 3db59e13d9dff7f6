/*
 * Turns a JSON array into device rows and back. Reading goes row by row: the member names are
 * checked, the values are collected in a RowInput, buildRow applies the rules for a row, and names
 * are compared with the earlier rows; the first error ends it. Writing takes its texts from
 * rowTexts and leaves out an empty order or decimals, since the reader takes absence, not an empty
 * text, as "not given".
 */
#include "workbench/json_rows.h"

#include "workbench/row_input.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace tarvolin {
namespace {

// Built once, on the first call. The loop relies on RowField counting up from 0 without gaps and
// on writable being its last value; a field added after writable would be refused as unknown.
const QStringList& rowMembers() {
    static const QStringList names = [] {
        QStringList n;
        for (int f = 0; f <= int(RowField::writable); ++f)
            n << QLatin1String(rowFieldName(static_cast<RowField>(f)));
        return n;
    }();
    return names;
}

QString member(RowField f) {
    return QLatin1String(rowFieldName(f));
}

} // namespace

QString jsonString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QString::asprintf("\\u%04x", unsigned{c.unicode()});
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

// Rows are appended to `out` without clearing it, and on an error those before the bad row stay
// there.
std::optional<FileError> readJsonRows(const JsonReading& reading, const QJsonValue& rows,
                                      const QString& path, AddressBase base, std::size_t maxRows,
                                      std::vector<DeviceRow>& out) {
    if (!rows.isArray()) return reading.atValue(path, QStringLiteral("\"rows\" is an array of rows"));
    const QJsonArray array = rows.toArray();
    // The error points at the first row too many: with maxRows 3 that is index 3, the fourth row.
    if (std::size_t(array.size()) > maxRows)
        return reading.atValue(jsonPath(path, qsizetype(maxRows)),
                               QStringLiteral("more than %1 rows").arg(maxRows));
    QHash<QString, qsizetype> names;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString at = jsonPath(path, i);
        if (!array[i].isObject()) return reading.atValue(at, QStringLiteral("a row is an object"));
        const QJsonObject o = array[i].toObject();
        // This has to come before the values are read, because the typed readers pass over an
        // absent member without an error.
        if (auto e = reading.checkMembers(o, at, rowMembers(),
                                          {member(RowField::name), member(RowField::table),
                                           member(RowField::address), member(RowField::type)}))
            return e;
        RowInput input;
        // decimals keeps kAutoDecimals when the field is absent.
        int64_t address = 0, decimals = kAutoDecimals;
        std::optional<FileError> e;
        // Each assignment yields the optional, and || stops at the first one holding an error.
        // Fields are thus checked in this order, whatever their order in the text.
        if ((e = reading.string(o, at, member(RowField::name), input.name)) ||
            (e = reading.string(o, at, member(RowField::table), input.table)) ||
            (e = reading.wholeNumber(o, at, member(RowField::address), address)) ||
            (e = reading.string(o, at, member(RowField::type), input.type)) ||
            (e = reading.string(o, at, member(RowField::order), input.order)) ||
            (e = reading.number(o, at, member(RowField::scale), input.scale)) ||
            (e = reading.number(o, at, member(RowField::offset), input.offset)) ||
            (e = reading.integer(o, at, member(RowField::decimals), 0, kMaxDecimals, decimals)) ||
            (e = reading.string(o, at, member(RowField::unit), input.unit)) ||
            (e = reading.boolean(o, at, member(RowField::writable), input.writable)))
            return e;
        // An empty order in the input means that none was given, so a written "" has to be caught
        // here, where the two can still be told apart.
        if (o.contains(member(RowField::order)) && input.order.isEmpty())
            return reading.atValue(jsonPath(at, member(RowField::order)),
                                   QStringLiteral("an empty order: leave the field out"));
        input.address = address;
        input.decimals = int(decimals);
        const RowBuild built = buildRow(input, base);
        if (!built.row) {
            const QString field = jsonPath(at, member(built.problem.field));
            // A rule about a field left out (an order a type needs) points at the row.
            return reading.atValue(o.contains(member(built.problem.field)) ? field : at,
                                   built.problem.message);
        }
        // The hash holds indexes from 0 and the message counts from 1: if the rows at index 0 and
        // 2 share a name, the error is placed at index 2 and names row 1.
        if (const auto seen = names.constFind(built.row->name); seen != names.constEnd())
            return reading.atValue(jsonPath(at, member(RowField::name)),
                                   QStringLiteral("the name \"%1\" is given twice (row %2)")
                                       .arg(built.row->name)
                                       .arg(*seen + 1));
        names.insert(built.row->name, i);
        out.push_back(*built.row);
    }
    return std::nullopt;
}

// The first line has no indent, so the text can follow a member name. With indent 2 the rows start
// after 4 spaces and the closing bracket after 2.
QString jsonRowsText(std::span<const DeviceRow> rows, AddressBase base, int indent) {
    if (rows.empty()) return QStringLiteral("[]");
    const QString pad(indent + 2, QLatin1Char(' '));
    QStringList lines;
    for (const DeviceRow& row : rows) {
        const RowTexts t = rowTexts(row, base);
        QStringList fields;
        const auto add = [&](RowField f, const QString& value) {
            fields << jsonString(member(f)) + QLatin1String(": ") + value;
        };
        add(RowField::name, jsonString(t.name));
        add(RowField::table, jsonString(t.table));
        // Address, scale, offset and decimals go in without quotes, since the reader wants JSON
        // numbers for them.
        add(RowField::address, t.address);
        add(RowField::type, jsonString(t.type));
        if (!t.order.isEmpty()) add(RowField::order, jsonString(t.order));
        add(RowField::scale, t.scale);
        add(RowField::offset, t.offset);
        if (!t.decimals.isEmpty()) add(RowField::decimals, t.decimals);
        add(RowField::unit, jsonString(t.unit));
        add(RowField::writable, t.writable ? QStringLiteral("true") : QStringLiteral("false"));
        lines << pad + QLatin1Char('{') + fields.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    return QLatin1String("[\n") + lines.join(QLatin1String(",\n")) + QLatin1Char('\n') +
           QString(indent, QLatin1Char(' ')) + QLatin1Char(']');
}

} // namespace tarvolin
