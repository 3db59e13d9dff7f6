/*
 * Checks the text of one value log line and of the header above it, down to the quoting of names,
 * by comparing whole lines or splitting them again with the CSV reader.
 */
#include "snapshot/value_log.h"

#include "snapshot/csv_text.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(ValueLog, ALineHasTheTimeToTheMillisecondTheRowAndItsRegisters) {
    SnapshotRow row;
    row.address = 0;
    row.name = QStringLiteral("Seriennummer Repeater 3");
    row.type = vtSerial;
    row.readResult = 0;
    // The bits are 0x3001E240, and the low register is written first.
    row.value = int32_t(3u << 28 | 123456u);
    row.text = QStringLiteral("3.000123456");
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'797'000'000'123, Qt::UTC);
    EXPECT_EQ(valueLogLine(t, GroupKind::Main, 1, row),
              QStringLiteral("2026-12-11T14:40:00.123Z,Data 1,1,0,Seriennummer Repeater "
                             "3,3.000123456,0xE240 0x3001\n"));
    EXPECT_EQ(valueLogHeader(), QStringLiteral("time,grid,unit,address,name,value,registers\n"));
}

TEST(ValueLog, NamesWithABlankAtTheEndAreQuoted) {
    SnapshotRow row;
    row.address = 3000;
    row.name = QStringLiteral("Cmd-Code Anfrage ");
    row.type = vtUnsigned;
    row.readResult = 0;
    // All 16 bits set: the registers column must show 0xFFFF, not the sign-extended 32 bits.
    row.value = -1;
    row.text = QStringLiteral("65535");
    const QString line =
        valueLogLine(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), GroupKind::Virtual, 2, row);
    QString error;
    // The line ends in a newline, which is cut off because a single bare line is to be split. Only
    // a name written in quotes can be shown here to keep its blank.
    const std::optional<QStringList> fields = splitCsvLine(line.chopped(1), error);
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields, (QStringList{"1970-01-01T00:00:00.000Z", "Virtual", "2", "3000",
                                    "Cmd-Code Anfrage ", "65535", "0xFFFF"}));
}

} // namespace
} // namespace tarvolin
