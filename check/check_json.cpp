/*
 * Turns the results of a check run into one indented JSON object. The summary gives the counts and
 * the overall verdict, each step becomes an object in the order of result.steps, and both are hung
 * into the root at the end. Nothing is judged here: verdicts, words and result numbers come ready
 * from the functions called.
 */
#include "check/check_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvolin {

QByteArray checkJson(const CheckResult& result, const QString& station) {
    const CheckSummary summary = result.summary();
    QJsonObject counts;
    // The casts choose one QJsonValue constructor; an unsigned count would fit int, qint64 and
    // double equally and not compile.
    counts[QStringLiteral("total")] = qint64(summary.total());
    counts[QStringLiteral("passed")] = qint64(summary.passed);
    counts[QStringLiteral("failed")] = qint64(summary.failed);
    counts[QStringLiteral("error")] = qint64(summary.errors);
    counts[QStringLiteral("skipped")] = qint64(summary.skipped);

    QJsonArray steps;
    for (const StepResult& step : result.steps) {
        QJsonObject o;
        o[QStringLiteral("kind")] = QLatin1String(stepKindWord(step.kind));
        o[QStringLiteral("name")] = step.name;
        o[QStringLiteral("line")] = step.line;
        // Only kinds that choose rows get a map key, so a reader of the JSON has to take it as
        // optional.
        if (choosesRows(step.kind))
            o[QStringLiteral("map")] = step.grid == GroupKind::Main ? QStringLiteral("data1")
                                                                    : QStringLiteral("virtual");
        o[QStringLiteral("status")] = QLatin1String(stepStatusWord(step.status));
        o[QStringLiteral("message")] = step.message;
        o[QStringLiteral("expected")] = step.expected;
        o[QStringLiteral("actual")] = step.actual;
        if (step.result) {
            o[QStringLiteral("result")] = resultNumber(*step.result);
            o[QStringLiteral("result_name")] = QLatin1String(resultName(*step.result));
        }
        o[QStringLiteral("output")] = QJsonArray::fromStringList(step.output);
        // A step without a valid start time gets null here, so the key itself is present in each
        // step.
        o[QStringLiteral("started")] = step.started.isValid()
                                           ? QJsonValue(step.started.toString(Qt::ISODateWithMs))
                                           : QJsonValue();
        o[QStringLiteral("duration_ms")] = step.durationMs;
        steps.append(o);
    }

    QJsonObject root;
    root[QStringLiteral("check")] = result.name;
    root[QStringLiteral("station")] = station;
    root[QStringLiteral("started")] = result.started.toString(Qt::ISODateWithMs);
    root[QStringLiteral("finished")] = result.finished.toString(Qt::ISODateWithMs);
    root[QStringLiteral("duration_ms")] = result.durationMs();
    root[QStringLiteral("cancelled")] = result.cancelled;
    root[QStringLiteral("passed")] = summary.allPassed();
    root[QStringLiteral("counts")] = counts;
    root[QStringLiteral("steps")] = steps;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace tarvolin
