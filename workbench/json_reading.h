// Reading a JSON file strictly: the text through QJsonDocument, every refusal pointed at the
// line and column of the value (or member name) it is about.
#pragma once

#include "workbench/file_error.h"
#include "workbench/json_locator.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvolin {

class JsonReading {
public:
    // `utf8` is the text after any byte order mark; it must outlive the reading.
    explicit JsonReading(QByteArrayView utf8);

    // The document, or the syntax error where QJsonDocument found it (and a name given twice
    // in an object, which it would let pass).
    bool parsed() const { return !error_; }
    const std::optional<FileError>& syntaxError() const { return error_; }
    const QJsonValue& top() const { return top_; }

    FileError atValue(const QString& path, const QString& text) const;
    FileError atName(const QString& path, const QString& text) const;

    // Every member of the object at `path` is one of `known`, and each of `required` is there
    // (else the error points at the object itself).
    std::optional<FileError> checkMembers(const QJsonObject& object, const QString& path,
                                          const QStringList& known,
                                          const QStringList& required) const;

    // A member of the wrong JSON type is refused at its value: "\"address\" is a number".
    std::optional<FileError> string(const QJsonObject& object, const QString& path,
                                    const QString& name, QString& out) const;
    std::optional<FileError> number(const QJsonObject& object, const QString& path,
                                    const QString& name, double& out) const;
    // A whole number, or one within [low, high].
    std::optional<FileError> wholeNumber(const QJsonObject& object, const QString& path,
                                         const QString& name, int64_t& out) const;
    std::optional<FileError> integer(const QJsonObject& object, const QString& path,
                                     const QString& name, int64_t low, int64_t high,
                                     int64_t& out) const;
    std::optional<FileError> boolean(const QJsonObject& object, const QString& path,
                                     const QString& name, bool& out) const;

private:
    QByteArrayView utf8_;
    JsonLocator locator_;
    QJsonValue top_;
    std::optional<FileError> error_;
};

} // namespace tarvolin
