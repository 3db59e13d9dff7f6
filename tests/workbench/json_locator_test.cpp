/*
 * Looks up names and values in JSON text by their path and compares the offsets with indexOf on
 * the same text, so that none is counted by hand.
 */
#include "workbench/json_locator.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(JsonLocator, OffsetsOfNestedValuesAndNames) {
    const QByteArray json = R"({"a": [10, {"b/c": "x", "d": [true, null]}], "e~": -1.5e3})";
    const JsonLocator at(json);
    EXPECT_EQ(at.valueOffset(QString()), 0);
    EXPECT_EQ(at.valueOffset(QStringLiteral("a")), json.indexOf('['));
    EXPECT_EQ(at.valueOffset(QStringLiteral("a/0")), json.indexOf("10"));
    // jsonPath builds this path because the name itself holds the separator: plain a/1/b/c would
    // mean c inside b. The offset is that of the opening quote.
    EXPECT_EQ(at.nameOffset(jsonPath({QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("b/c")})),
              json.indexOf("\"b/c\""));
    EXPECT_EQ(at.valueOffset(jsonPath({QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("b/c")})),
              json.indexOf("\"x\""));
    EXPECT_EQ(at.valueOffset(QStringLiteral("a/1/d/1")), json.indexOf("null"));
    EXPECT_EQ(at.valueOffset(jsonPath(QString(), QStringLiteral("e~"))), json.indexOf("-1.5e3"));
    EXPECT_EQ(at.valueOffset(QStringLiteral("a/2")), -1);
    EXPECT_EQ(at.nameOffset(QStringLiteral("nothing")), -1);
    EXPECT_FALSE(at.duplicate());
}

// A name written with escapes is the same name; the second one is the error, and the first
// keeps its positions.
TEST(JsonLocator, NamesGivenTwice) {
    // The raw string keeps the escape as six characters, so the names match only once it is
    // decoded to m.
    const QByteArray json = R"({"rows": [{"name": "a", "na\u006De": "b", "name": "c"}]})";
    const JsonLocator at(json);
    ASSERT_TRUE(at.duplicate());
    EXPECT_EQ(at.duplicate()->offset, json.indexOf("\"na\\u006De\""));
    EXPECT_EQ(at.duplicate()->name, QStringLiteral("name"));
    EXPECT_EQ(at.duplicate()->path, QStringLiteral("rows/0/name"));
    EXPECT_EQ(at.valueOffset(QStringLiteral("rows/0/name")), json.indexOf("\"a\""));
    // Names are compared within one object; two rows may share them.
    EXPECT_FALSE(JsonLocator(QByteArray(R"([{"a": 1}, {"a": 2}])")).duplicate());
}

} // namespace
} // namespace tarvolin
