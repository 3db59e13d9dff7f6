#include "workbench/csv_fields.h"

namespace tarvolin {

CsvLineResult splitCsvFields(QStringView line) {
    CsvLineResult r;
    std::vector<CsvField> fields;
    qsizetype i = 0;
    int column = 1; // of line[i]
    const qsizetype n = line.size();
    const auto step = [&] {
        if (!line[i].isHighSurrogate()) ++column;
        ++i;
    };
    const auto fail = [&](const QString& error, int at) {
        r.error = error;
        r.column = at;
        return r;
    };
    while (true) {
        CsvField field;
        field.column = column;
        qsizetype blanks = 0;
        while (i + blanks < n && line[i + blanks] == QLatin1Char(' ')) ++blanks;
        if (i + blanks < n && line[i + blanks] == QLatin1Char('"')) {
            while (line[i] == QLatin1Char(' ')) step();
            field.column = column;
            step();
            bool closed = false;
            while (i < n) {
                if (line[i] == QLatin1Char('"')) {
                    if (i + 1 < n && line[i + 1] == QLatin1Char('"')) {
                        field.text += QLatin1Char('"');
                        step();
                        step();
                        continue;
                    }
                    step();
                    closed = true;
                    break;
                }
                field.text += line[i];
                step();
            }
            if (!closed) return fail(QStringLiteral("a quoted field is not closed"), field.column);
            while (i < n && line[i] == QLatin1Char(' ')) step();
            if (i < n && line[i] != QLatin1Char(','))
                return fail(QStringLiteral("text after a closing quote"), column);
        } else {
            while (i < n && line[i] != QLatin1Char(',')) {
                if (line[i] == QLatin1Char('"'))
                    return fail(QStringLiteral("a quote inside an unquoted field"), column);
                field.text += line[i];
                step();
            }
            field.text = field.text.trimmed();
        }
        fields.push_back(std::move(field));
        if (i >= n) break;
        step(); // the comma
    }
    r.fields = std::move(fields);
    return r;
}

QString csvFieldText(const QString& text) {
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' ')) ||
                       text.startsWith(QLatin1Char('#'));
    if (!quote) return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvRecord(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& f : fields) quoted << csvFieldText(f);
    return quoted.join(QLatin1Char(','));
}

} // namespace tarvolin
