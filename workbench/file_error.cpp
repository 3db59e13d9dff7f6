#include "workbench/file_error.h"

#include <algorithm>
#include <cstdint>

namespace tarvolin {
namespace {

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The offset of the first byte that is not part of well-formed UTF-8, or -1.
qsizetype firstBadUtf8(QByteArrayView s) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int more = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) more = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) more = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) more = 3, cp = c & 0x07;
        else return i;
        for (int k = 1; k <= more; ++k) {
            if (i + k >= n || !isContinuation(s[i + k])) return i;
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        const bool overlong = (more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += more + 1;
    }
    return -1;
}

} // namespace

QString FileError::message() const {
    if (line <= 0) return text;
    if (column <= 0) return QStringLiteral("line %1: %2").arg(line).arg(text);
    return QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(text);
}

FileError errorAt(QByteArrayView utf8, qsizetype offset, const QString& text) {
    offset = std::clamp<qsizetype>(offset, 0, utf8.size());
    FileError e;
    e.line = 1;
    e.column = 1;
    e.text = text;
    for (qsizetype i = 0; i < offset; ++i) {
        if (utf8[i] == '\n') {
            ++e.line;
            e.column = 1;
        } else if (!isContinuation(utf8[i])) {
            ++e.column;
        }
    }
    return e;
}

TextOfFile textOfFile(QByteArrayView bytes, qsizetype maxBytes, const QString& what) {
    TextOfFile t;
    if (bytes.size() > maxBytes) {
        t.error.text = QStringLiteral("the file is larger than %1 MiB: no %2")
                           .arg(maxBytes / (1024 * 1024))
                           .arg(what);
        return t;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
    t.utf8 = bytes;
    if (bytes.trimmed().isEmpty()) {
        t.error.text = QStringLiteral("the file is empty");
        return t;
    }
    const qsizetype bad = firstBadUtf8(bytes);
    if (bad >= 0) {
        t.error = errorAt(bytes, bad, QStringLiteral("the file is not UTF-8 text (saved in "
                                                     "another encoding?)"));
        return t;
    }
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) {
        t.error = errorAt(bytes, nul, QStringLiteral("the file holds a NUL byte"));
        return t;
    }
    t.text = QString::fromUtf8(bytes);
    return t;
}

} // namespace tarvolin
