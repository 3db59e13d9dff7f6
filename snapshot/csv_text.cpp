/*
 * Writes and reads single lines of comma-separated text. csvLine quotes fields through csvField
 * where needed, and splitCsvLine undoes this by walking the line once with a shared index. It is
 * strict about misplaced quotes: it sets the error and returns no fields at all, even if earlier
 * ones were read.
 */
#include "snapshot/csv_text.h"

namespace tarvolin {

QString csvField(const QString& text) {
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    if (!quote) return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer ones are added, which must stay single.
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvLine(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& f : fields) quoted << csvField(f);
    return quoted.join(QLatin1Char(','));
}

std::optional<QStringList> splitCsvLine(QStringView line, QString& error) {
    QStringList fields;
    QString field;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        field.clear();
        if (i < n && line[i] == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == QLatin1Char('"')) {
                    // A doubled quote stands for one character and does not end the field: "a""b"
                    // reads as a"b.
                    if (i + 1 < n && line[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                field += line[i++];
            }
            if (!closed) {
                error = QStringLiteral("a quoted field is not closed");
                return std::nullopt;
            }
            if (i < n && line[i] != QLatin1Char(',')) {
                error = QStringLiteral("text after a closing quote");
                return std::nullopt;
            }
        } else {
            while (i < n && line[i] != QLatin1Char(',')) {
                if (line[i] == QLatin1Char('"')) {
                    error = QStringLiteral("a quote inside an unquoted field");
                    return std::nullopt;
                }
                field += line[i++];
            }
        }
        fields << field;
        // Tested after storing the field, so an empty line gives one empty field and "a," gives
        // two, the second empty.
        if (i >= n) break;
        ++i; // the comma
    }
    return fields;
}

} // namespace tarvolin
