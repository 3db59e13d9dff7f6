/*
 * Checks the small texts a report is put together from: the station's identity and serial number
 * picked out of snapshot rows, the line that describes the connection, and the two file names made
 * from the one the user chose. The row tests build their input with sampleRow, so a row with a
 * nonzero read result carries no value, and the expected text has to come from the result alone.
 */
#include "report/report_fields.h"

#include "report_samples.h"

#include <gtest/gtest.h>

namespace tarvolin::test {
namespace {

constexpr GroupKind Main = GroupKind::Main;
constexpr GroupKind Virtual = GroupKind::Virtual;

// Two rows must drop out: address 5 of the Main grid, which is no identity register, and address 3
// of the Virtual grid, which shares its number with the Main firmware row. A failed read (-1) and
// a row never read (kNotRead) both give "not read".
TEST(ReportFields, TheIdentityIsTheDataOneRowsOfTheIdentityRegistersAsTheGridShowsThem) {
    const std::vector<SnapshotRow> rows = {
        sampleRow(Main, 0, "Seriennummer Empfangsstation", vtSerial, 0x30000001),
        sampleRow(Main, 2, "Startdatum Empfangsstation", vtDate, 8445, -1),
        sampleRow(Main, 3, "Firmwareversion Empfangsstation", vtVersion, 318),
        sampleRow(Main, 4, "Hardwareversion Empfangsstation", vtVersion, 201, kNotRead),
        sampleRow(Main, 5, "Fehlerstatus Empfangsstation", vtUnsigned, 0),
        sampleRow(Virtual, 3, "Firmwareversion", vtVersion, 100),
    };
    const std::vector<ReportField> fields = stationIdentityFields(rows);
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("Seriennummer Empfangsstation"), formatValue(vtSerial, 0x30000001)},
        {QStringLiteral("Startdatum Empfangsstation"), QStringLiteral("not read")},
        {QStringLiteral("Firmwareversion Empfangsstation"), formatValue(vtVersion, 318)},
        {QStringLiteral("Hardwareversion Empfangsstation"), QStringLiteral("not read")},
    };
    // The loop below indexes expected by the size of fields, so a longer result has to stop the
    // test here.
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].name, expected[i].first) << i;
        EXPECT_EQ(fields[i].value, expected[i].second) << i;
    }
}

TEST(ReportFields, TheStationSerialNumberIsKnownOnlyWhenItsRowWasRead) {
    const SnapshotRow serial = sampleRow(Main, 0, "Seriennummer Empfangsstation", vtSerial, 0x30000001);
    EXPECT_EQ(stationSerialOf(std::vector{serial}), formatValue(vtSerial, 0x30000001));
    EXPECT_EQ(stationSerialOf(std::vector{sampleRow(Main, 0, "Seriennummer Empfangsstation",
                                                    vtSerial, 0, -1)}),
              QString());
    // The register of another map, or of the Virtual grid, names no station.
    EXPECT_EQ(stationSerialOf(std::vector{sampleRow(Main, 0, "Zähler", vtUnsigned, 5)}), QString());
    // Address 0, type vtSerial and a good read match the first case; the grid and the shorter name
    // are what differ.
    EXPECT_EQ(stationSerialOf(std::vector{sampleRow(Virtual, 0, "Seriennummer", vtSerial, 9)}),
              QString());
}

TEST(ReportFields, ConnectionTexts) {
    // The braces hold transport, target, baud rate, parity code and unit. The zeros given for the
    // two TCP transports must not show up in their texts.
    const struct {
        ReportConnection connection;
        const char* text;
    } cases[] = {
        {{ReportTransport::Tcp, QStringLiteral("127.0.0.1:1502"), 0, 0, 1},
         "Modbus TCP 127.0.0.1:1502, unit 1"},
        {{ReportTransport::RtuOverTcp, QStringLiteral("10.0.0.5:4001"), 0, 0, 7},
         "Modbus RTU over TCP 10.0.0.5:4001, unit 7"},
        {{ReportTransport::Rtu, QStringLiteral("/dev/ttyUSB0"), 19200, 2, 1},
         "Modbus RTU /dev/ttyUSB0, 19200 baud, parity Even, unit 1"},
        {{ReportTransport::Rtu, QStringLiteral("/dev/ttyS0"), 9600, 3, 12},
         "Modbus RTU /dev/ttyS0, 9600 baud, parity 2Stop, unit 12"},
    };
    for (const auto& c : cases) EXPECT_EQ(connectionText(c.connection).toStdString(), c.text);
}

// A known ending is replaced whatever its case, so .HTM becomes .html. Another ending belongs to
// the name and stays: visit.2027.csv gets .html and .pdf added behind .csv.
TEST(ReportFields, TheChosenNameGivesAnHtmlAndAPdfFile) {
    const struct {
        const char* chosen;
        const char* html;
        const char* pdf;
    } cases[] = {
        {"/tmp/visit", "/tmp/visit.html", "/tmp/visit.pdf"},
        {"/tmp/visit.html", "/tmp/visit.html", "/tmp/visit.pdf"},
        {"/tmp/visit.HTM", "/tmp/visit.html", "/tmp/visit.pdf"},
        {"/tmp/visit.pdf", "/tmp/visit.html", "/tmp/visit.pdf"},
        {"/tmp/visit.2027.csv", "/tmp/visit.2027.csv.html", "/tmp/visit.2027.csv.pdf"},
    };
    for (const auto& c : cases) {
        const ReportPaths paths = reportPathsFor(QString::fromUtf8(c.chosen));
        EXPECT_EQ(paths.html.toStdString(), c.html) << c.chosen;
        EXPECT_EQ(paths.pdf.toStdString(), c.pdf) << c.chosen;
    }
}

} // namespace
} // namespace tarvolin::test
