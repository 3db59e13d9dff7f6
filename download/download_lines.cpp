#include "download/download_lines.h"

namespace tarvolin {

// Built with arg() rather than asprintf so a path with '%' in it, or of any length, stays as
// it is.
QString downloadStartLine(const QString& path, std::string_view startText) {
    QString text = QString::fromLatin1(startText.data(), static_cast<qsizetype>(startText.size()));
    return QStringLiteral("Start Download %1 %2").arg(path, text);
}

QString downloadBusyLine(int recordNumber) {
    return QString::asprintf("Download Slave Busy Rec.:%i", recordNumber);
}

QString downloadErrorLine(int recordNumber, ResultCode result) {
    return QString::asprintf("Download Error Rec.:%i Result:%i", recordNumber, resultNumber(result));
}

QString downloadOkLine(int recordNumber) {
    return QString::asprintf("Download OK:%i", recordNumber);
}

QString downloadTooLargeLine() {
    return QStringLiteral("Download Error: file too large");
}

QString downloadCantOpenLine(const QString& path) {
    return QStringLiteral("Download Error: can't open %1").arg(path);
}

QString downloadLineClosedLine(const QString& path) {
    return QStringLiteral("Download Error: can't start %1, the line was closed").arg(path);
}

} // namespace tarvolin
