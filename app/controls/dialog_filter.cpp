/*
 * Splits the text at its bars and pairs the fields: even ones are descriptions, odd ones patterns.
 */
#include "app/controls/dialog_filter.h"

namespace tarvolin {

QStringList nameFiltersFromBarList(const QString& barList) {
    const QStringList fields = barList.split(QLatin1Char('|'));
    QStringList filters;
    // An empty text gives one empty field, so 1 < 1 fails and no filter results.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QStringList patterns = fields[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        filters << fields[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

} // namespace tarvolin
