/*
 * Checks how scan results are read and written out. Raw identity bytes are turned into the texts
 * of a FoundDevice, and a serial and a TCP device are then exported as CSV and as JSON. The CSV is
 * compared whole, so its column order is fixed here, while the JSON is parsed again and looked up
 * by key.
 */
#include "scan/scan_results.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(ScanResults, IdentityRegistersShowAsTheGridShowsThem) {
    // Serial number 3.000123456 (low word first), 15.03.2024, firmware 2.17, hardware 1.4.
    const uint32_t serial = (3u << 28) | 123456u;
    // Day in the low five bits, month from bit 5, years since 2000 from bit 9: 15 + 96 + 12288 =
    // 12399.
    const uint16_t date = static_cast<uint16_t>(15 | (3 << 5) | (24 << 9));
    // Each register goes high byte first, but the serial number's low register comes first:
    // 0x3001E240 is sent as E2 40 30 01.
    const uint8_t bytes[] = {static_cast<uint8_t>(serial >> 8 & 0xFF), static_cast<uint8_t>(serial & 0xFF),
                             static_cast<uint8_t>(serial >> 24), static_cast<uint8_t>(serial >> 16 & 0xFF),
                             static_cast<uint8_t>(date >> 8), static_cast<uint8_t>(date & 0xFF),
                             2, 17, 1, 4};
    FoundDevice d;
    ASSERT_TRUE(readIdentityRegisters(bytes, d));
    EXPECT_EQ(d.serialNumber, "3.000123456");
    EXPECT_EQ(d.startDate, "15.03.2024");
    EXPECT_EQ(d.firmware, "2.17");
    EXPECT_EQ(d.hardware, "1.4");
    // Eight bytes end before the hardware version, so the block must be refused rather than read
    // in part.
    EXPECT_FALSE(readIdentityRegisters(std::span<const uint8_t>(bytes, 8), d));
}

TEST(ScanResults, CsvAndJsonCarryEveryFieldAndQuoteWhatMustBe) {
    FoundDevice serial;
    serial.address = "/dev/ttyUSB0";
    serial.setting = {38400, 2};
    serial.unit = 1;
    serial.stationIdentity = true;
    serial.serialNumber = "3.000123456";
    serial.deviceId = true;
    serial.vendor = "Maker, \"Ltd\"";
    FoundDevice tcp;
    tcp.transport = ScanTransport::modbusTcp;
    tcp.address = "127.0.0.5:502";
    tcp.unit = 9;
    tcp.verdict = ProbeVerdict::deviceException;
    tcp.exceptionCode = 2;
    const FoundDevice devices[] = {serial, tcp};

    const std::string csv = scanResultsCsv(devices);
    // Fields that do not apply stay empty but keep their commas, so both rows have the header's 16
    // columns. The vendor is quoted for its comma, and its inner quotes are doubled.
    EXPECT_EQ(csv,
              "transport,address,baud,parity,unit,answer,exception,serial_number,start_date,"
              "firmware,hardware,vendor,product_code,revision,server_id,server_text\n"
              "rtu,/dev/ttyUSB0,38400,even,1,answer,,3.000123456,,,,\"Maker, \"\"Ltd\"\"\",,,,\n"
              "tcp,127.0.0.5:502,,,9,exception,2,,,,,,,,,\n");

    SettingReport tally{{38400, 2}, {}};
    // One verdict raises two numbers, its own kind and the probe total, both checked at the end.
    tally.tally.count(ProbeVerdict::garbage);
    const QJsonObject root =
        QJsonDocument::fromJson(QByteArray::fromStdString(scanResultsJson(devices, {&tally, 1})))
            .object();
    const QJsonArray found = root["devices"].toArray();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].toObject()["baud"].toInt(), 38400);
    EXPECT_EQ(found[0].toObject()["vendor"].toString(), "Maker, \"Ltd\"");
    EXPECT_EQ(found[1].toObject()["exception"].toInt(), 2);
    // JSON leaves out the key where CSV has an empty field, so a reader must test for it.
    EXPECT_FALSE(found[1].toObject().contains("baud"));
    const QJsonObject setting = root["settings"].toArray()[0].toObject();
    EXPECT_EQ(setting["parity"].toString(), "even");
    EXPECT_EQ(setting["garbage"].toInt(), 1);
    EXPECT_EQ(setting["probes"].toInt(), 1);
}

} // namespace
} // namespace tarvolin
