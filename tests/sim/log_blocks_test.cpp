// Log-data blocks of the radio devices, checked with the program's own decoder.
#include "comm/byte_order.h"
#include "services/log_decoder.h"
#include "sim/log_blocks.h"
#include "sim/radio_network.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace tarvolin::sim::test {
namespace {

TEST(LogBlocks, HeadersMatchTheDeviceLayout) {
    // 29.07.2016 08:15, battery 3.50 V, channels T0 T1 T2.
    LogWords channel;
    appendChannelHeader(channel, 8 * 60 + 15, 175, 8445, 0x0013);
    EXPECT_EQ(channel, (LogWords{0x73DF, 0x00AF, 0x20FD, 0x0013}));
    // 29.07.2016 07:30, battery 3.60 V.
    LogWords day;
    appendDayHeader(day, 7, 2, 180, 8445);
    EXPECT_EQ(day, (LogWords{0xB43D, 0x20FD}));
    // Value words keep bit 0 clear and never form the end marker 0x8080.
    EXPECT_EQ(temperatureWord(2151), 2150);
    EXPECT_EQ(countWord(0x4040), 0x8082);
}

// Collects a device's DATA answer through file 4 and decodes it as the program does.
QString decodedLog(uint32_t deviceId) {
    Station station(fixedConfig());
    handleRequest(station, 1, writeFileRequest(fileRemote, 0, remoteRecord(0, deviceId, 0, 0)));
    LogDecoderState state;
    QString text;
    for (;;) {
        const Bytes record =
            recordData(handleRequest(station, 1, readFileRequest(fileRemote, 100)));
        if (record.empty()) break;
        EXPECT_EQ(record[0], ptLogData);
        EXPECT_EQ(record.size(), 72u);
        if (record.size() < 72) break;
        state.logDeviceType = static_cast<int>(getLe32(&record[1]) >> 28);
        const LogBlock words = logBlockWords(
            std::span<const uint8_t, kLogBlockBytes>(record.data() + 8, kLogBlockBytes));
        for (const QString& line :
             decodeLogBlock(state, words, static_cast<int16_t>(getLe16(&record[5]))))
            text += line + "\n";
    }
    EXPECT_EQ(state.channelIndex, -1) << "no end marker";
    return text;
}

TEST(LogBlocks, ChannelFormatDecodes) {
    const QString text = decodedLog(5u << 28 | 300201);
    EXPECT_EQ(text.count(" # "), 8) << text.toStdString(); // eight hourly records
    EXPECT_TRUE(text.contains(" # 29.07.2016 06:00 Cfg: 0x0013 Bat:3.50 T0:"))
        << text.toStdString();
    EXPECT_EQ(text.count(" T2:"), 8 * 4);
    EXPECT_FALSE(text.contains(" U:")) << text.toStdString(); // no value outside a record

    const QString counters = decodedLog(6u << 28 | 400301);
    EXPECT_EQ(counters.count(" C1:"), 8 * 4) << counters.toStdString();
    EXPECT_EQ(counters.count(" BZ2:"), 8 * 4);
}

TEST(LogBlocks, DayFormatDecodes) {
    // A day runs on over block boundaries, where the decoder starts a new line.
    const QString text = decodedLog(3u << 28 | 200101);
    EXPECT_TRUE(text.startsWith("27.07.2016 00:00 Bat:3.44 ")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n28.07.2016 00:00 Bat:3.44 ")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n29.07.2016 00:00 Bat:3.44 ")) << text.toStdString();
    EXPECT_EQ(text.count("Bat:"), 3);
    // Hourly values: two whole days and today up to 14:00.
    const QStringList items = text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    EXPECT_EQ(items.size(), 3 * 3 + 24 + 24 + 15);
}

} // namespace
} // namespace tarvolin::sim::test
