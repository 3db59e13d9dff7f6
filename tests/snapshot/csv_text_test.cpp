/*
 * Table-driven checks of a CSV writer and its matching reader. The first table compares each text
 * with its exact written form, then sends it through csvLine and splitCsvLine and expects the same
 * fields back. The second feeds whole lines to the reader, which has to give the right number of
 * fields or refuse with a message.
 */
#include "snapshot/csv_text.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

struct FieldCase {
    const char* text;
    const char* written;
};

// A comma, a quote or a space at either end brings quotes, and an inner quote is doubled. Inner
// double spaces, umlauts and the empty text stay bare.
const FieldCase kFields[] = {
    {"plain", "plain"},
    {"", ""},
    {"a,b", "\"a,b\""},
    {"say \"hi\"", "\"say \"\"hi\"\"\""},
    {"Seriennummer Repeater ", "\"Seriennummer Repeater \""},
    {" lead", "\" lead\""},
    {"Messwert 1  Universalmodul 3", "Messwert 1  Universalmodul 3"},
    {"Zähler", "Zähler"},
};

TEST(CsvText, FieldsAreQuotedOnlyWhereTheyMustBeAndSplitBackAsWritten) {
    for (const FieldCase& c : kFields) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(csvField(text), QString::fromUtf8(c.written)) << c.text;
        // The text stands first and last, so its quoting is tried both against a comma and at the
        // end of the line.
        const QString line = csvLine({text, QStringLiteral("x"), text});
        QString error;
        const std::optional<QStringList> back = splitCsvLine(line, error);
        ASSERT_TRUE(back) << c.text << ": " << error.toStdString();
        EXPECT_EQ(*back, (QStringList{text, QStringLiteral("x"), text})) << c.text;
    }
}

struct SplitCase {
    const char* line;
    bool ok;
    int fields;
};

// Two commas alone make three empty fields. In the last line the doubled quotes collapse, giving
// a"b and a single quote.
const SplitCase kSplits[] = {
    {"a,b,c", true, 3},         {",,", true, 3},
    {"\"a,b\",c", true, 2},     {"\"\"", true, 1},
    {"\"open,b", false, 0},     {"\"closed\"x,b", false, 0},
    {"un\"quoted,b", false, 0}, {"\"a\"\"b\",\"\"\"\"", true, 2},
};

TEST(CsvText, BrokenQuotingIsRefused) {
    for (const SplitCase& c : kSplits) {
        QString error;
        const std::optional<QStringList> fields = splitCsvLine(QString::fromUtf8(c.line), error);
        EXPECT_EQ(fields.has_value(), c.ok) << c.line;
        if (fields) {
            EXPECT_EQ(fields->size(), c.fields) << c.line;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.line;
        }
    }
}

} // namespace
} // namespace tarvolin
