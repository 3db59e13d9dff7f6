#include "check/check_rules.h"

#include <QRegularExpression>

#include <array>
#include <charconv>
#include <cmath>

namespace tarvolin {

namespace {

struct DurationUnit {
    std::string_view word;
    uint32_t ms;
};

constexpr std::array<DurationUnit, 4> kDurationUnits = {{
    {"ms", 1},
    {"min", 60'000},
    {"s", 1000},
    {"h", 3'600'000},
}};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

QString numberText(double value) {
    return QString::number(value, 'g', 15);
}

} // namespace

std::optional<uint32_t> parseDuration(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && (isDigit(text[digits]) || text[digits] == '.')) ++digits;
    const std::string_view number = text.substr(0, digits);
    std::string_view unit = text.substr(digits);
    if (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
    if (number.empty() || !isDigit(number.front()) || !isDigit(number.back())) return std::nullopt;
    double value = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
    if (parsed.ec != std::errc{} || parsed.ptr != number.data() + number.size()) return std::nullopt;
    for (const DurationUnit& u : kDurationUnits) {
        if (unit != u.word) continue;
        const double ms = std::round(value * u.ms);
        if (!(ms <= kMaxDurationMs)) return std::nullopt;
        return static_cast<uint32_t>(ms);
    }
    return std::nullopt;
}

QString durationText(uint32_t ms) {
    if (ms >= 60'000 && ms % 60'000 == 0) return QStringLiteral("%1min").arg(ms / 60'000);
    if (ms >= 1000 && ms % 100 == 0) return numberText(ms / 1000.0) + QLatin1String("s");
    return QStringLiteral("%1ms").arg(ms);
}

std::optional<double> shownNumber(const QString& shown) {
    const QString text = shown.trimmed();
    bool ok = false;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && text.size() > 2) {
        const qulonglong value = text.mid(2).toULongLong(&ok, 16);
        return ok ? std::optional<double>(static_cast<double>(value)) : std::nullopt;
    }
    // Digits, one point and a sign only: toDouble alone would take "inf", "1e5" and "0x" forms.
    static const QRegularExpression decimal(QStringLiteral("^[-+]?[0-9]+(\\.[0-9]+)?$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

ExpectVerdict judgeExpect(const ExpectStep& step, const QString& shown,
                          const std::optional<QString>& before) {
    ExpectVerdict verdict;
    const QString value = shown.trimmed();
    verdict.actual = value;
    switch (step.test) {
    case ExpectTest::Equals: {
        verdict.expected = step.text.trimmed();
        const std::optional<double> want = shownNumber(step.text);
        const std::optional<double> got = shownNumber(value);
        verdict.passed = value == verdict.expected || (want && got && *want == *got);
        break;
    }
    case ExpectTest::Range: {
        verdict.expected = QStringLiteral("%1 to %2").arg(numberText(step.low), numberText(step.high));
        const std::optional<double> got = shownNumber(value);
        verdict.passed = got && *got >= step.low && *got <= step.high;
        if (!got) verdict.actual = QStringLiteral("%1 (no number)").arg(value);
        break;
    }
    case ExpectTest::Matches:
        verdict.expected = QStringLiteral("matching %1").arg(step.text);
        verdict.passed = QRegularExpression(step.text).match(value).hasMatch();
        break;
    case ExpectTest::Changed: {
        const QString earlier = before ? before->trimmed() : QString();
        if (!before) {
            verdict.expected = QStringLiteral("a value read before to compare with");
        } else if (step.changed) {
            verdict.expected = QStringLiteral("other than %1").arg(earlier);
            verdict.passed = value != earlier;
        } else {
            verdict.expected = QStringLiteral("%1 unchanged").arg(earlier);
            verdict.passed = value == earlier;
        }
        break;
    }
    }
    return verdict;
}

bool withinTolerance(const QString& now, const QString& file, double tolerance) {
    const std::optional<double> a = shownNumber(now);
    const std::optional<double> b = shownNumber(file);
    return a && b && std::fabs(*a - *b) <= tolerance;
}

} // namespace tarvolin
