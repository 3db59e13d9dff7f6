// A check's results as JUnit XML and JSON, read back the way a CI system reads them: the counts,
// each step's verdict, and the station's and the file's texts whatever characters they hold.
#include "check/check_json.h"
#include "check/check_junit.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <map>

namespace tarvolin {
namespace {

// Texts from outside: markup, quotes, a line break, and a control character XML cannot carry.
const QString kAwkward = QStringLiteral("<b>&amp; \"V1\" 'x' \x01 ü\nnext");
// The XML report puts U+FFFD in place of the control character, one for one, so the JUnit test
// compares with this form. JSON can carry the character as an escape, so the JSON test compares
// with kAwkward itself. replace() changes its string in place, hence the copy of the constant.
const QString kAwkwardInXml = QString(kAwkward).replace(QChar(0x01), QChar(0xFFFD));

StepResult stepResult(StepKind kind, const QString& name, StepStatus status, qint64 ms) {
    StepResult r;
    r.kind = kind;
    r.name = name;
    r.status = status;
    r.line = 3;
    r.durationMs = ms;
    r.started = QDateTime(QDate(2027, 1, 5), QTime(10, 0, 0), Qt::UTC);
    return r;
}

// One step of each status, in the order passed, failed, error, skipped. The tests below find steps
// by that position and count one of each, so a step added or moved here changes their indexes,
// counts and tables as well.
CheckResult sampleResult() {
    CheckResult result;
    result.name = QStringLiteral("Acceptance <after> repair & test");
    result.started = QDateTime(QDate(2027, 1, 5), QTime(10, 0, 0), Qt::UTC);
    // 4321 ms has to come back as 4.321 in the XML and 4321 in the JSON. The steps' own durations
    // add up to 12 + 3 + 3000 + 0 = 3015 ms, so a report that summed them would not match.
    result.finished = result.started.addMSecs(4321);
    StepResult read = stepResult(StepKind::Read, "read 0", StepStatus::Passed, 12);
    read.output = {QStringLiteral("0 Seriennummer Empfangsstation: 7.000104711")};
    StepResult expect = stepResult(StepKind::Expect, "expect 3 equals " + kAwkward, StepStatus::Failed, 3);
    expect.message = QStringLiteral("3 Firmwareversion is ") + kAwkward;
    expect.expected = QStringLiteral("3.18");
    expect.actual = kAwkward;
    expect.output = {kAwkward};
    StepResult console = stepResult(StepKind::Console, "console ver", StepStatus::Error, 3000);
    console.message = QStringLiteral("console write: time-out (-1)");
    // The tests look for this code apart from the message: as the type "time-out (-1)" of the XML
    // error, and as result and result_name in the JSON.
    console.result = rcTimeout;
    StepResult skipped = stepResult(StepKind::SetTime, "settime", StepStatus::Skipped, 0);
    skipped.message = QStringLiteral("not run: the check was cancelled");
    // A step that never began has no start. The null date-time replaces the one stepResult set and
    // must reach the JSON as null.
    skipped.started = QDateTime();
    result.steps = {read, expect, console, skipped};
    return result;
}

TEST(CheckReport, SummaryCountsEachStatus) {
    const CheckResult result = sampleResult();
    const CheckSummary s = result.summary();
    EXPECT_EQ(s.passed, 1u);
    EXPECT_EQ(s.failed, 1u);
    EXPECT_EQ(s.errors, 1u);
    EXPECT_EQ(s.skipped, 1u);
    EXPECT_FALSE(result.allPassed());
    EXPECT_EQ(summaryText(s), "1 passed, 1 failed, 1 errors, 1 skipped");
    CheckResult passing = result;
    passing.steps.resize(1);
    EXPECT_TRUE(passing.allPassed());
    EXPECT_FALSE(CheckResult{}.allPassed()); // a run of nothing has shown nothing
}

TEST(CheckReport, JUnitReadsBackWithItsCountsAndTexts) {
    const CheckResult result = sampleResult();
    const QString station = QStringLiteral("Modbus TCP 127.0.0.1:1502, unit 1 <&>");
    QXmlStreamReader xml(checkJUnitXml(result, station));

    std::map<QString, QString> suite;
    // A testcase element opens a new map, and the verdict and output elements after it go into the
    // last one, so the order of this vector is the order of the steps in the report. A key that is
    // missing means the element was not there.
    std::vector<std::map<QString, QString>> cases; // attributes, plus the verdict's element
    QString property;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QString element = xml.name().toString();
        const QXmlStreamAttributes a = xml.attributes();
        if (element == "testsuite") {
            for (const char* key : {"name", "tests", "failures", "errors", "skipped", "time", "timestamp"})
                suite[key] = a.value(key).toString();
        } else if (element == "property") {
            property = a.value("value").toString();
        } else if (element == "testcase") {
            cases.push_back({{"name", a.value("name").toString()},
                             {"classname", a.value("classname").toString()},
                             {"time", a.value("time").toString()},
                             {"line", a.value("line").toString()}});
        } else if (element == "failure" || element == "error" || element == "skipped") {
            ASSERT_FALSE(cases.empty());
            cases.back()["verdict"] = element;
            cases.back()["message"] = a.value("message").toString();
            cases.back()["type"] = a.value("type").toString();
            // readElementText() moves the reader on to the closing tag, and the loop carries on
            // from there. An element nested in the text would raise a reader error, which ends the
            // loop and shows in the check after it.
            cases.back()["text"] = xml.readElementText();
        } else if (element == "system-out") {
            ASSERT_FALSE(cases.empty());
            cases.back()["out"] = xml.readElementText();
        }
    }
    // atEnd() is true after a parse error as well as at the end of the document, so without this
    // check a malformed report would look like one that is merely short.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();

    EXPECT_EQ(suite["name"], result.name);
    EXPECT_EQ(suite["tests"], "4");
    EXPECT_EQ(suite["failures"], "1");
    EXPECT_EQ(suite["errors"], "1");
    EXPECT_EQ(suite["skipped"], "1");
    EXPECT_EQ(suite["time"], "4.321");
    EXPECT_EQ(suite["timestamp"], "2027-01-05T10:00:00Z");
    EXPECT_EQ(property, station);
    ASSERT_EQ(cases.size(), 4u);
    for (const auto& c : cases) {
        EXPECT_EQ(c.at("classname"), result.name);
        EXPECT_EQ(c.at("line"), "3");
    }
    // A passed step carries no verdict element; the key's absence is how a pass shows in this
    // format.
    EXPECT_EQ(cases[0].count("verdict"), 0u);
    EXPECT_EQ(cases[0].at("time"), "0.012");
    EXPECT_EQ(cases[0].at("out"), result.steps[0].output.join('\n'));
    EXPECT_EQ(cases[1].at("name"), "expect 3 equals " + kAwkwardInXml);
    EXPECT_EQ(cases[1].at("verdict"), "failure");
    EXPECT_EQ(cases[1].at("message"), "3 Firmwareversion is " + kAwkwardInXml);
    EXPECT_EQ(cases[1].at("text"), "expected: 3.18\nactual: " + kAwkwardInXml);
    EXPECT_EQ(cases[1].at("out"), kAwkwardInXml);
    EXPECT_EQ(cases[2].at("verdict"), "error");
    EXPECT_EQ(cases[2].at("type"), "time-out (-1)");
    EXPECT_EQ(cases[2].at("time"), "3.000");
    EXPECT_EQ(cases[3].at("verdict"), "skipped");
    EXPECT_EQ(cases[3].at("message"), result.steps[3].message);
}

TEST(CheckReport, JsonReadsBackWithEveryStep) {
    const CheckResult result = sampleResult();
    QJsonParseError error;
    const QJsonDocument doc =
        QJsonDocument::fromJson(checkJson(result, QStringLiteral("RTU /dev/ttyUSB0 \"x\"")), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = doc.object();
    EXPECT_EQ(root["check"].toString(), result.name);
    EXPECT_EQ(root["station"].toString(), "RTU /dev/ttyUSB0 \"x\"");
    // Compared as points in time, not as text, so the way the report writes the offset does not
    // matter. The milliseconds do matter for finished, which lies 4.321 s after started.
    EXPECT_EQ(QDateTime::fromString(root["started"].toString(), Qt::ISODateWithMs), result.started);
    EXPECT_EQ(QDateTime::fromString(root["finished"].toString(), Qt::ISODateWithMs), result.finished);
    EXPECT_EQ(root["duration_ms"].toInt(), 4321);
    EXPECT_FALSE(root["passed"].toBool());
    const QJsonObject counts = root["counts"].toObject();
    EXPECT_EQ(counts["total"].toInt(), 4);
    EXPECT_EQ(counts["passed"].toInt(), 1);
    EXPECT_EQ(counts["failed"].toInt(), 1);
    EXPECT_EQ(counts["error"].toInt(), 1);
    EXPECT_EQ(counts["skipped"].toInt(), 1);

    const QJsonArray steps = root["steps"].toArray();
    ASSERT_EQ(steps.size(), 4);
    const char* kinds[] = {"read", "expect", "console", "settime"};
    const char* statuses[] = {"passed", "failed", "error", "skipped"};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QJsonObject s = steps[i].toObject();
        const StepResult& r = result.steps[std::size_t(i)];
        EXPECT_EQ(s["kind"].toString(), kinds[i]);
        EXPECT_EQ(s["status"].toString(), statuses[i]);
        EXPECT_EQ(s["name"].toString(), r.name);
        EXPECT_EQ(s["message"].toString(), r.message);
        EXPECT_EQ(s["expected"].toString(), r.expected);
        EXPECT_EQ(s["actual"].toString(), r.actual);
        EXPECT_EQ(s["duration_ms"].toInteger(), r.durationMs);
        EXPECT_EQ(s["output"].toArray().size(), r.output.size());
        // Only steps that choose rows name their map.
        EXPECT_EQ(s.contains("map"), i < 2) << i;
    }
    EXPECT_EQ(steps[1].toObject()["actual"].toString(), kAwkward);
    // rcTimeout goes out twice, as the number -1 and as a name without it; the XML puts both into
    // one text.
    EXPECT_EQ(steps[2].toObject()["result"].toInt(), -1);
    EXPECT_EQ(steps[2].toObject()["result_name"].toString(), "time-out");
    EXPECT_TRUE(steps[3].toObject()["started"].isNull());
}

} // namespace
} // namespace tarvolin
