/*
 * Turns typed dates and times into the 16-bit values made by encodeDate() and encodeTime(). A date
 * is tried as day.month.year with dots first, then in the locale's short format; either way it
 * passes encodeIfValid() before it is encoded. An empty result means the text fits no accepted
 * form or names no valid date or time.
 */
#include "regmap/date_entry.h"

#include <QDate>
#include <QRegularExpression>

namespace tarvolin {
namespace {

std::optional<uint16_t> encodeIfValid(int year, int month, int day) {
    if (year < kFirstDateYear || year > kLastDateYear) return std::nullopt;
    if (!QDate::isValid(year, month, day)) return std::nullopt;
    return encodeDate(year, month, day);
}

// A typed year: two digits mean 20yy, four digits are taken as they stand.
std::optional<int> yearFromDigits(const QString& digits) {
    if (digits.size() == 2) return kFirstDateYear + digits.toInt();
    if (digits.size() == 4) return digits.toInt();
    // Other lengths are refused rather than guessed at, so 1.2.5 is no date.
    return std::nullopt;
}

std::optional<uint16_t> fromParts(const QString& day, const QString& month, const QString& year) {
    const std::optional<int> y = yearFromDigits(year);
    // The patterns accept digit runs of any length, so overlong days and months are stopped here.
    // An empty part converts to 0, which the calendar check refuses.
    if (!y || day.size() > 2 || month.size() > 2) return std::nullopt;
    return encodeIfValid(*y, month.toInt(), day.toInt());
}

std::optional<uint16_t> shownForm(const QString& text) {
    static const QRegularExpression shown(QStringLiteral("^\\s*(\\d+)\\.(\\d+)\\.(\\d+)\\s*$"));
    const QRegularExpressionMatch m = shown.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return fromParts(m.captured(1), m.captured(2), m.captured(3));
}

// The order of day, month and year in a numeric short-date format such as "dd.MM.yy",
// "M/d/yy" or "yyyy-MM-dd"; empty when the format uses names (month or weekday names).
QString numericFieldOrder(const QString& format) {
    QString order;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) return {}; // quoted literal text: leave it to QLocale
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        if (c == QLatin1Char('d') || c == QLatin1Char('M')) {
            // Three or more letters stand for a name, as in MMM.
            if (run > 2) return {};
            order += c;
        } else if (c == QLatin1Char('y')) {
            // The run length does not matter for the year, since yearFromDigits() goes by the
            // digits typed.
            order += c;
        } else if (c.isLetter()) {
            return {};
        }
        i += run;
    }
    // "dd.MM.yyyy" gives "dMy"; a format lacking one of the three fields counts as not numeric.
    return order.size() == 3 ? order : QString();
}

std::optional<uint16_t> localeForm(const QString& text, const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const QString order = numericFieldOrder(format);
    if (order.isEmpty()) {
        QDate date = locale.toDate(text.trimmed(), QLocale::ShortFormat);
        if (!date.isValid()) return std::nullopt;
        // QLocale reads a two-digit year as 19yy, so 1924 is moved to the year 24 after
        // kFirstDateYear. A format with yyyy is left alone, as its year was typed in full.
        if (!format.contains(QLatin1String("yyyy")) && date.year() < kFirstDateYear)
            date = QDate(kFirstDateYear + date.year() % 100, date.month(), date.day());
        return encodeIfValid(date.year(), date.month(), date.day());
    }
    // Any single character that is neither digit nor blank separates the parts, so the typed
    // separator need not be the locale's; only the field order is taken from it.
    static const QRegularExpression numeric(
        QStringLiteral("^\\s*(\\d+)[^\\d\\s]\\s*(\\d+)[^\\d\\s]\\s*(\\d+)\\s*$"));
    const QRegularExpressionMatch m = numeric.match(text);
    if (!m.hasMatch()) return std::nullopt;
    QString day, month, year;
    for (int i = 0; i < 3; ++i) {
        const QString part = m.captured(i + 1);
        if (order[i] == QLatin1Char('d')) day = part;
        if (order[i] == QLatin1Char('M')) month = part;
        if (order[i] == QLatin1Char('y')) year = part;
    }
    return fromParts(day, month, year);
}

} // namespace

std::optional<uint16_t> parseDateText(const QString& text, const QLocale& locale) {
    // Dots mean day first in every locale: 3.4.24 is 3 April even where the month is written
    // first. Where that fails the locale decides, so 4.13.24 becomes 13 April under "M/d/yy".
    if (std::optional<uint16_t> value = shownForm(text)) return value;
    return localeForm(text, locale);
}

std::optional<uint16_t> parseTimeText(const QString& text) {
    static const QRegularExpression time(
        QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*$"));
    const QRegularExpressionMatch m = time.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    // Seconds may be left out: 8:05 means 8:05:00.
    const int second = m.hasCaptured(3) ? m.captured(3).toInt() : 0;
    // The pattern lets through values up to 99, so the ranges are checked here; 24:00 is refused.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return encodeTime(hour, minute, second);
}

} // namespace tarvolin
