#include "report/traffic_counter_fields.h"

namespace tarvolin {

std::vector<ReportField> trafficCounterFields(const TrafficCounters& c) {
    const auto number = [](uint64_t n) { return QString::number(n); };
    uint64_t exceptions = 0;
    QStringList byCode;
    for (std::size_t code = 0; code < c.exceptions.size(); ++code) {
        if (!c.exceptions[code]) continue;
        exceptions += c.exceptions[code];
        byCode << QStringLiteral("%1: %2")
                      .arg(code, 2, 16, QLatin1Char('0'))
                      .arg(c.exceptions[code])
                      .toUpper();
    }
    QString exceptionText = number(exceptions);
    if (!byCode.isEmpty()) exceptionText += QStringLiteral(" (") + byCode.join(QStringLiteral(", ")) + QLatin1Char(')');
    const RoundTripStats& rt = c.roundTrip;
    const QString roundTrip = rt.count() ? QString::asprintf("%.2f / %.2f / %.2f ms", rt.min() / 1000.0,
                                                             rt.median() / 1000.0, rt.max() / 1000.0)
                                         : QString();
    return {
        {QStringLiteral("Requests"), number(c.requests)},
        {QStringLiteral("Answers"), number(c.answers)},
        {QStringLiteral("Time-outs"), number(c.timeouts)},
        {QStringLiteral("CRC errors"), number(c.crcErrors)},
        {QStringLiteral("Exceptions"), exceptionText},
        {QStringLiteral("Wrong answers"), number(c.wrong)},
        {QStringLiteral("Socket errors"), number(c.socketErrors)},
        {QStringLiteral("Retries"), number(c.retries)},
        {QStringLiteral("Round trip (min / median / max)"), roundTrip},
    };
}

} // namespace tarvolin
