/*
 * Writes a check's results through QXmlStreamWriter as one testsuite element. The order of calls
 * is the order in the document: attributes must follow their start element directly, the
 * properties block comes next, then one testcase per step with its failure, error or skipped child
 * and its output. The writer escapes markup itself, while names, messages, values and output first
 * pass through xmlText, because escaping cannot help with characters XML has no form for.
 */
#include "check/check_junit.h"

#include <QXmlStreamWriter>

namespace tarvolin {

namespace {

// XML 1.0 carries tab, line feed, carriage return and the characters from U+0020 on, except
// the surrogates and U+FFFE/U+FFFF; a device's text may hold any byte.
bool xmlCarries(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Goes by code points, not UTF-16 units, so a character above U+FFFF is tested whole and kept. An
// escape byte 0x1B in a console reply becomes U+FFFD; a tab stays.
QString xmlText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (xmlCarries(c)) out += QString::fromUcs4(&c, 1);
        else out += QChar(0xFFFD);
    }
    return out;
}

// 1234 ms becomes 1.234 and 5 ms becomes 0.005, with a point in any locale.
QString seconds(qint64 ms) {
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

} // namespace

QByteArray checkJUnitXml(const CheckResult& result, const QString& station) {
    const CheckSummary summary = result.summary();
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), xmlText(result.name));
    xml.writeAttribute(QStringLiteral("tests"), QString::number(summary.total()));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(summary.failed));
    xml.writeAttribute(QStringLiteral("errors"), QString::number(summary.errors));
    xml.writeAttribute(QStringLiteral("skipped"), QString::number(summary.skipped));
    xml.writeAttribute(QStringLiteral("time"), seconds(result.durationMs()));
    if (result.started.isValid())
        xml.writeAttribute(QStringLiteral("timestamp"), result.started.toString(Qt::ISODate));

    xml.writeStartElement(QStringLiteral("properties"));
    xml.writeStartElement(QStringLiteral("property"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("station"));
    xml.writeAttribute(QStringLiteral("value"), xmlText(station));
    xml.writeEndElement();
    xml.writeEndElement();

    for (const StepResult& step : result.steps) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("name"), xmlText(step.name));
        xml.writeAttribute(QStringLiteral("classname"), xmlText(result.name));
        xml.writeAttribute(QStringLiteral("time"), seconds(step.durationMs));
        if (step.line > 0) xml.writeAttribute(QStringLiteral("line"), QString::number(step.line));
        switch (step.status) {
        // A testcase without a failure, error or skipped child counts as passed.
        case StepStatus::Passed:
            break;
        case StepStatus::Failed:
            xml.writeStartElement(QStringLiteral("failure"));
            xml.writeAttribute(QStringLiteral("message"), xmlText(step.message));
            xml.writeAttribute(QStringLiteral("type"), QLatin1String(stepKindWord(step.kind)));
            // One arg call fills both places, so a %2 inside the expected text is not replaced by
            // the actual one.
            if (!step.expected.isEmpty() || !step.actual.isEmpty())
                xml.writeCharacters(xmlText(QStringLiteral("expected: %1\nactual: %2")
                                                .arg(step.expected, step.actual)));
            xml.writeEndElement();
            break;
        case StepStatus::Error:
            xml.writeStartElement(QStringLiteral("error"));
            xml.writeAttribute(QStringLiteral("message"), xmlText(step.message));
            // The type is the result's own text when the step has one, otherwise the word check.
            xml.writeAttribute(QStringLiteral("type"), step.result ? resultText(*step.result)
                                                                   : QStringLiteral("check"));
            xml.writeEndElement();
            break;
        case StepStatus::Skipped:
            xml.writeStartElement(QStringLiteral("skipped"));
            xml.writeAttribute(QStringLiteral("message"), xmlText(step.message));
            xml.writeEndElement();
            break;
        }
        // Written after the switch, so the output follows the status element whatever the outcome.
        if (!step.output.isEmpty())
            xml.writeTextElement(QStringLiteral("system-out"),
                                 xmlText(step.output.join(QLatin1Char('\n'))));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

} // namespace tarvolin
