// Where each value of a JSON text lies. QJsonDocument checks the syntax and says where that
// fails, but its values carry no position; this scan of the same bytes gives every value's,
// and every member name's, offset by its path, so that a reader can point at the value it
// refuses. It also finds a name given twice in one object, where QJsonDocument would quietly
// keep the last.
#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvolin {

// A path: member names and array indices from the top, each escaped as in a JSON pointer
// ("rows/3/type").
QString jsonPath(const QStringList& steps);
QString jsonPath(const QString& parent, const QString& step);
QString jsonPath(const QString& parent, qsizetype index);

class JsonLocator {
public:
    // `json` must be text QJsonDocument accepted (after any byte order mark); anything else
    // gives what could be scanned.
    explicit JsonLocator(QByteArrayView json);

    // The byte offset of the value at the path, or of its member name; -1 when there is none.
    qsizetype valueOffset(const QString& path) const;
    qsizetype nameOffset(const QString& path) const;

    // The first member name given twice in one object: its second offset and its path.
    struct Duplicate {
        qsizetype offset = 0;
        QString path;
        QString name;
    };
    const std::optional<Duplicate>& duplicate() const { return duplicate_; }

private:
    struct Spot {
        qsizetype name = -1;
        qsizetype value = -1;
    };

    void skipBlanks();
    bool value(const QString& path, int depth, bool record);
    bool string(QString* out);

    QByteArrayView json_;
    qsizetype at_ = 0;
    QHash<QString, Spot> spots_;
    std::optional<Duplicate> duplicate_;
};

} // namespace tarvolin
