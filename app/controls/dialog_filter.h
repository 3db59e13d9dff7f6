// File-dialog filters written the forms library's way, "Text|*.a;*.b|Other|*.c", turned into
// the name filters a QFileDialog takes, "Text (*.a *.b)" and "Other (*.c)".
#pragma once

#include <QString>
#include <QStringList>

namespace tarvolin {

// Descriptions are kept exactly, trailing spaces included. A description without a pattern
// part (odd number of fields) is dropped.
QStringList nameFiltersFromBarList(const QString& barList);

} // namespace tarvolin
