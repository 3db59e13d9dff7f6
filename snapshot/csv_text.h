// The comma-separated text of the snapshot and log files (RFC 4180): a field with a comma, a
// quote, a line end or a blank at either end is quoted, quotes inside doubled.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tarvolin {

QString csvField(const QString& text);
// The fields joined by commas, without a line end.
QString csvLine(const QStringList& fields);

// Splits one line (without its line end) into fields. nullopt, with `error` set, for a quote
// that is not closed or text after a closing quote.
std::optional<QStringList> splitCsvLine(QStringView line, QString& error);

} // namespace tarvolin
