/*
 * Parses the text once on construction, keeping either the top value or the first error, then lets
 * a caller take typed members out of its objects. The typed readers share one contract: an absent
 * member is no error and leaves the output as it was, while a wrong type or range comes back as an
 * error placed in the text. A caller therefore sets its defaults first and runs checkMembers for
 * the fields it can't do without.
 */
#include "workbench/json_reading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace tarvolin {

JsonReading::JsonReading(QByteArrayView utf8) : utf8_(utf8), locator_(utf8) {
    QJsonParseError parseError;
    // The byte array wraps the caller's buffer without copying it.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(utf8.data(), utf8.size()), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error_ = errorAt(utf8_, parseError.offset,
                         QStringLiteral("not JSON: %1").arg(parseError.errorString()));
        return;
    }
    // Tested after the syntax error, so a text with both is reported for its syntax. In either
    // case top_ stays null.
    if (const auto& d = locator_.duplicate()) {
        error_ = errorAt(utf8_, d->offset, QStringLiteral("\"%1\" is given twice").arg(d->name));
        return;
    }
    top_ = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

FileError JsonReading::atValue(const QString& path, const QString& text) const {
    return errorAt(utf8_, locator_.valueOffset(path), text);
}

FileError JsonReading::atName(const QString& path, const QString& text) const {
    // A negative offset means the locator has no name for this path; the error then goes to the
    // value.
    const qsizetype at = locator_.nameOffset(path);
    return errorAt(utf8_, at >= 0 ? at : locator_.valueOffset(path), text);
}

std::optional<FileError> JsonReading::checkMembers(const QJsonObject& object, const QString& path,
                                                   const QStringList& known,
                                                   const QStringList& required) const {
    // Unknown names are looked for before missing ones, so a misspelt required field is reported
    // where it is misspelt: "adress" gives an unknown field, not a missing "address".
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.contains(it.key()))
            return atName(jsonPath(path, it.key()),
                          QStringLiteral("unknown field \"%1\" (%2)")
                              .arg(it.key(), known.join(QLatin1String(", "))));
    for (const QString& name : required)
        if (!object.contains(name))
            return atValue(path, QStringLiteral("the field \"%1\" is missing").arg(name));
    return std::nullopt;
}

std::optional<FileError> JsonReading::string(const QJsonObject& object, const QString& path,
                                             const QString& name, QString& out) const {
    const QJsonValue v = object.value(name);
    // Only an absent name is undefined. An explicit null is a value, and the type test below
    // refuses it.
    if (v.isUndefined()) return std::nullopt;
    if (!v.isString())
        return atValue(jsonPath(path, name), QStringLiteral("\"%1\" is a text").arg(name));
    out = v.toString();
    return std::nullopt;
}

std::optional<FileError> JsonReading::number(const QJsonObject& object, const QString& path,
                                             const QString& name, double& out) const {
    const QJsonValue v = object.value(name);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isDouble())
        return atValue(jsonPath(path, name), QStringLiteral("\"%1\" is a number").arg(name));
    out = v.toDouble();
    return std::nullopt;
}

std::optional<FileError> JsonReading::integer(const QJsonObject& object, const QString& path,
                                              const QString& name, int64_t low, int64_t high,
                                              int64_t& out) const {
    const QJsonValue v = object.value(name);
    if (v.isUndefined()) return std::nullopt;
    const double d = v.toDouble();
    if (!v.isDouble() || d != std::floor(d) || d < double(low) || d > double(high))
        return atValue(jsonPath(path, name),
                       QStringLiteral("\"%1\" is a whole number from %2 to %3")
                           .arg(name)
                           .arg(low)
                           .arg(high));
    out = static_cast<int64_t>(d);
    return std::nullopt;
}

std::optional<FileError> JsonReading::wholeNumber(const QJsonObject& object, const QString& path,
                                                  const QString& name, int64_t& out) const {
    const QJsonValue v = object.value(name);
    if (v.isUndefined()) return std::nullopt;
    // 1e3 passes as 1000, and 2^53 itself still passes. Within this limit the cast to int64_t
    // below is exact.
    const double d = v.toDouble();
    // Beyond 2^53 a double no longer holds every whole number.
    if (!v.isDouble() || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
        return atValue(jsonPath(path, name), QStringLiteral("\"%1\" is a whole number").arg(name));
    out = static_cast<int64_t>(d);
    return std::nullopt;
}

std::optional<FileError> JsonReading::boolean(const QJsonObject& object, const QString& path,
                                              const QString& name, bool& out) const {
    const QJsonValue v = object.value(name);
    if (v.isUndefined()) return std::nullopt;
    // Numbers don't stand in for a boolean: 0 and 1 are refused here, though the CSV form of a row
    // uses them.
    if (!v.isBool())
        return atValue(jsonPath(path, name), QStringLiteral("\"%1\" is true or false").arg(name));
    out = v.toBool();
    return std::nullopt;
}

} // namespace tarvolin
