// CSV lines (RFC 4180, one record a line) with where each field begins, so that a reader can
// point at the field it refuses.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace tarvolin {

struct CsvField {
    QString text;
    int column = 1; // the field's first character (its opening quote, if quoted), from 1
};

struct CsvLineResult {
    std::optional<std::vector<CsvField>> fields;
    QString error; // a quote not closed, text after a closing quote, a quote inside a field
    int column = 0;
};
// Blanks around a field are not part of it ("a, b" is "a" and "b"); a quoted field keeps
// its own.
CsvLineResult splitCsvFields(QStringView line);

// A field quoted where it must be: a comma, a quote, a blank at either end, or a '#' first
// (which would make the line a comment). Line ends cannot be written in a one-line record.
QString csvFieldText(const QString& text);
QString csvRecord(const QStringList& fields);

} // namespace tarvolin
