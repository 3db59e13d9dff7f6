#include "workbench/json_locator.h"

#include <QSet>

namespace tarvolin {
namespace {

// Deeper than QJsonDocument takes, so every text it accepts is scanned whole.
constexpr int kMaxDepth = 2048;

QString escapedStep(QString step) {
    step.replace(QLatin1Char('~'), QLatin1String("~0"));
    step.replace(QLatin1Char('/'), QLatin1String("~1"));
    return step;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

QString jsonPath(const QStringList& steps) {
    QStringList escaped;
    for (const QString& s : steps) escaped << escapedStep(s);
    return escaped.join(QLatin1Char('/'));
}

QString jsonPath(const QString& parent, const QString& step) {
    return parent.isEmpty() ? escapedStep(step) : parent + QLatin1Char('/') + escapedStep(step);
}

QString jsonPath(const QString& parent, qsizetype index) {
    return jsonPath(parent, QString::number(index));
}

JsonLocator::JsonLocator(QByteArrayView json) : json_(json) {
    skipBlanks();
    value(QString(), 0, true);
}

qsizetype JsonLocator::valueOffset(const QString& path) const {
    const auto it = spots_.constFind(path);
    return it == spots_.constEnd() ? -1 : it->value;
}

qsizetype JsonLocator::nameOffset(const QString& path) const {
    const auto it = spots_.constFind(path);
    return it == spots_.constEnd() ? -1 : it->name;
}

void JsonLocator::skipBlanks() {
    while (at_ < json_.size() &&
           (json_[at_] == ' ' || json_[at_] == '\t' || json_[at_] == '\n' || json_[at_] == '\r'))
        ++at_;
}

bool JsonLocator::string(QString* out) {
    if (at_ >= json_.size() || json_[at_] != '"') return false;
    ++at_;
    QByteArray raw;
    const auto flush = [&] {
        if (out) *out += QString::fromUtf8(raw);
        raw.clear();
    };
    while (at_ < json_.size()) {
        const char c = json_[at_];
        if (c == '"') {
            ++at_;
            flush();
            return true;
        }
        if (c != '\\') {
            if (out) raw += c;
            ++at_;
            continue;
        }
        if (at_ + 1 >= json_.size()) return false;
        const char e = json_[at_ + 1];
        at_ += 2;
        if (e != 'u') {
            const char* from = "\"\\/bfnrt";
            const char* to = "\"\\/\b\f\n\r\t";
            for (int k = 0; from[k]; ++k)
                if (e == from[k] && out) raw += to[k];
            continue;
        }
        char16_t unit = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = at_ < json_.size() ? hexDigit(json_[at_]) : -1;
            if (d < 0) return false;
            unit = char16_t(unit << 4 | d);
            ++at_;
        }
        if (out) {
            flush();
            *out += QChar(unit);
        }
    }
    return false;
}

bool JsonLocator::value(const QString& path, int depth, bool record) {
    if (at_ >= json_.size() || depth > kMaxDepth) return false;
    if (record) spots_[path].value = at_;
    const char c = json_[at_];
    if (c == '{') {
        ++at_;
        QSet<QString> names;
        skipBlanks();
        if (at_ < json_.size() && json_[at_] == '}') {
            ++at_;
            return true;
        }
        while (true) {
            skipBlanks();
            const qsizetype nameAt = at_;
            QString name;
            if (!string(&name)) return false;
            const QString member = jsonPath(path, name);
            const bool repeated = names.contains(name);
            if (repeated && !duplicate_) duplicate_ = Duplicate{nameAt, member, name};
            names.insert(name);
            if (record && !repeated) spots_[member].name = nameAt;
            skipBlanks();
            if (at_ >= json_.size() || json_[at_] != ':') return false;
            ++at_;
            skipBlanks();
            // A repeated name keeps the positions of its first value.
            if (!value(member, depth + 1, record && !repeated)) return false;
            skipBlanks();
            if (at_ >= json_.size()) return false;
            if (json_[at_] == '}') {
                ++at_;
                return true;
            }
            if (json_[at_] != ',') return false;
            ++at_;
        }
    }
    if (c == '[') {
        ++at_;
        skipBlanks();
        if (at_ < json_.size() && json_[at_] == ']') {
            ++at_;
            return true;
        }
        for (qsizetype index = 0;; ++index) {
            skipBlanks();
            if (!value(jsonPath(path, index), depth + 1, record)) return false;
            skipBlanks();
            if (at_ >= json_.size()) return false;
            if (json_[at_] == ']') {
                ++at_;
                return true;
            }
            if (json_[at_] != ',') return false;
            ++at_;
        }
    }
    if (c == '"') return string(nullptr);
    // a number, true, false or null: up to the next delimiter
    const qsizetype start = at_;
    while (at_ < json_.size() && json_[at_] != ',' && json_[at_] != '}' && json_[at_] != ']' &&
           json_[at_] != ' ' && json_[at_] != '\t' && json_[at_] != '\n' && json_[at_] != '\r')
        ++at_;
    return at_ > start;
}

} // namespace tarvolin
