// Where a file read by the workbench went wrong, as an editor counts it: lines and columns
// from 1, a column counting characters (a tab is one).
#pragma once

#include <QByteArrayView>
#include <QString>

namespace tarvolin {

struct FileError {
    int line = 0;   // 0: the file as a whole
    int column = 0; // 0: the line as a whole
    QString text;
    // "line 4, column 17: <text>", "line 4: <text>" or the text alone.
    QString message() const;
    bool operator==(const FileError&) const = default;
};

// The line and column of a byte offset into UTF-8 text; an offset past the end is taken as
// the end.
FileError errorAt(QByteArrayView utf8, qsizetype offset, const QString& text);

// The file's bytes as text, or the reason they are none: larger than maxBytes, empty, not
// UTF-8 (with the line and column of the first bad byte), or holding a NUL. A byte order mark
// a spreadsheet or an editor left is dropped.
struct TextOfFile {
    QString text;
    QByteArrayView utf8; // the bytes after a byte order mark
    FileError error;
    bool ok() const { return error.text.isEmpty(); }
};
TextOfFile textOfFile(QByteArrayView bytes, qsizetype maxBytes, const QString& what);

} // namespace tarvolin
