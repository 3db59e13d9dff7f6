#include "workbench/workspace.h"

#include "qstring_print.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace tarvolin {
namespace {

DeviceRow rowOf(const char* name, RegisterTable table, uint16_t address, DeviceValueType type,
                RegisterOrder order = RegisterOrder::abcd) {
    DeviceRow row;
    row.name = QString::fromUtf8(name);
    row.table = table;
    row.address = address;
    row.type = type;
    row.order = order;
    return row;
}

Workspace twoDevices() {
    Workspace w;
    WorkbenchDevice meter;
    meter.name = QStringLiteral("Energy meter");
    meter.unit = 30;
    meter.pollMs = 500;
    meter.base = AddressBase::one;
    meter.readAcrossGaps = 4;
    meter.rows.push_back(rowOf("Voltage L1", RegisterTable::inputRegister, 0, {ValueKind::f32},
                               RegisterOrder::cdab));
    meter.rows.back().unit = QStringLiteral("V");
    meter.rows.push_back(rowOf("Energy", RegisterTable::inputRegister, 10, {ValueKind::u64},
                               RegisterOrder::dcba));
    meter.rows.back().scale = 0.001;
    meter.rows.back().decimals = 3;
    WorkbenchDevice gateway;
    gateway.name = QStringLiteral("Gateway \"north\"");
    gateway.unit = 255;
    gateway.pollMs = 3600000;
    gateway.readAcrossGaps = kReadAcrossAlways;
    gateway.rows.push_back(rowOf("Relay", RegisterTable::coil, 3, {ValueKind::bit}));
    gateway.rows.back().writable = true;
    WorkbenchDevice empty;
    empty.name = QStringLiteral("New device");
    w.devices = {meter, gateway, empty};
    return w;
}

TEST(Workspace, WrittenAndReadBackTheSame) {
    const Workspace w = twoDevices();
    const QByteArray json = writeWorkspaceJson(w);
    const WorkspaceReadResult read = readWorkspaceJson(json);
    ASSERT_TRUE(read.workspace) << read.error.message().toStdString() << "\n" << json.toStdString();
    EXPECT_EQ(*read.workspace, w);
    EXPECT_EQ(writeWorkspaceJson(*read.workspace), json);
    EXPECT_EQ(readWorkspaceJson(writeWorkspaceJson(Workspace{})).workspace, Workspace{});
    EXPECT_EQ(planSettingsOf(w.devices[0]).readAcrossGaps, 4);
    EXPECT_EQ(planSettingsOf(w.devices[1]).readAcrossGaps, kReadAcrossAlways);
}

TEST(Workspace, TheFileAsWritten) {
    Workspace w = twoDevices();
    w.devices.resize(1);
    w.devices[0].rows.resize(1);
    EXPECT_EQ(writeWorkspaceJson(w).toStdString(),
              "{\n"
              "  \"devices\": [\n"
              "    {\n"
              "      \"name\": \"Energy meter\",\n"
              "      \"unit\": 30,\n"
              "      \"pollMs\": 500,\n"
              "      \"addressBase\": 1,\n"
              "      \"readAcrossGaps\": 4,\n"
              "      \"rows\": [\n"
              "        {\"name\": \"Voltage L1\", \"table\": \"input-register\", \"address\": 1, "
              "\"type\": \"f32\", \"order\": \"CDAB\", \"scale\": 1, \"offset\": 0, \"unit\": "
              "\"V\", \"writable\": false}\n"
              "      ]\n"
              "    }\n"
              "  ]\n"
              "}\n");
}

TEST(Workspace, SavedWholeAndLoaded) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bench.json"));
    ASSERT_TRUE(saveWorkspaceFile(path, twoDevices()));
    const WorkspaceReadResult loaded = loadWorkspaceFile(path);
    ASSERT_TRUE(loaded.workspace) << loaded.error.message().toStdString();
    EXPECT_EQ(*loaded.workspace, twoDevices());
    // Saved again over the old file: nothing of the longer one is left behind.
    Workspace smaller;
    ASSERT_TRUE(saveWorkspaceFile(path, smaller));
    EXPECT_EQ(loadWorkspaceFile(path).workspace, smaller);
    const WorkspaceReadResult missing = loadWorkspaceFile(dir.filePath(QStringLiteral("none.json")));
    EXPECT_FALSE(missing.workspace);
    EXPECT_TRUE(missing.error.text.startsWith(QLatin1String("cannot be read")));
    EXPECT_FALSE(saveWorkspaceFile(dir.filePath(QStringLiteral("no/such/folder/bench.json")), smaller));
}

struct BadFile {
    const char* what;
    std::string text;
    int line;
    int column;
    const char* errorHas;
};

std::string device(const std::string& fields) {
    return "{\"devices\": [\n{" + fields + "}\n]}";
}
const std::string kGood = R"("name": "m", "unit": 1, "pollMs": 100, "addressBase": 0, "readAcrossGaps": 0, "rows": [])";

TEST(Workspace, BadFiles) {
    const BadFile cases[] = {
        {"empty", "", 0, 0, "empty"},
        {"not JSON", "{\"devices\": [\n}", 2, 2, "not JSON"},
        {"an array", "[]", 1, 1, "not a workspace"},
        {"no devices", "{}", 1, 1, "\"devices\" is missing"},
        {"unknown top field", "{\"devices\": [], \"line\": 1}", 1, 17, "unknown field \"line\""},
        {"devices not an array", "{\"devices\": 3}", 1, 13, "an array of devices"},
        {"device not an object", "{\"devices\": [\"m\"]}", 1, 14, "a device is an object"},
        {"unknown device field", device(kGood + R"(, "baud": 9600)"), 2, 92, "unknown field \"baud\""},
        {"device field missing", device(R"("name": "m", "unit": 1, "pollMs": 100, "addressBase": 0, "rows": [])"), 2, 1, "\"readAcrossGaps\" is missing"},
        {"device field twice", device(R"("name": "m", "name": "n", "unit": 1, "pollMs": 100, "addressBase": 0, "readAcrossGaps": 0, "rows": [])"), 2, 15, "\"name\" is given twice"},
        {"no name", device(R"("name": " ", "unit": 1, "pollMs": 100, "addressBase": 0, "readAcrossGaps": 0, "rows": [])"), 2, 10, "needs a name"},
        {"unit 0", device(R"("name": "m", "unit": 0, "pollMs": 100, "addressBase": 0, "readAcrossGaps": 0, "rows": [])"), 2, 23, "from 1 to 255"},
        {"unit 256", device(R"("name": "m", "unit": 256, "pollMs": 100, "addressBase": 0, "readAcrossGaps": 0, "rows": [])"), 2, 23, "from 1 to 255"},
        {"poll 5 ms", device(R"("name": "m", "unit": 1, "pollMs": 5, "addressBase": 0, "readAcrossGaps": 0, "rows": [])"), 2, 36, "from 10 to 3600000"},
        {"base 1.5", device(R"("name": "m", "unit": 1, "pollMs": 100, "addressBase": 1.5, "readAcrossGaps": 0, "rows": [])"), 2, 56, "from 0 to 1"},
        {"gaps never", device(R"("name": "m", "unit": 1, "pollMs": 100, "addressBase": 0, "readAcrossGaps": "never", "rows": [])"), 2, 77, "or \"always\""},
        {"gaps -1", device(R"("name": "m", "unit": 1, "pollMs": 100, "addressBase": 0, "readAcrossGaps": -1, "rows": [])"), 2, 77, "or \"always\""},
        {"rows not an array", device(R"("name": "m", "unit": 1, "pollMs": 100, "addressBase": 0, "readAcrossGaps": 0, "rows": {})"), 2, 88, "an array of rows"},
        {"a bad row", device(R"("name": "m", "unit": 1, "pollMs": 100, "addressBase": 1, "readAcrossGaps": 0, "rows": [
  {"name": "r", "table": "holding-register", "address": 0, "type": "u16"}])"), 3, 57, "not 1 to 65536"},
        {"a row's order", device(R"("name": "m", "unit": 1, "pollMs": 100, "addressBase": 0, "readAcrossGaps": 0, "rows": [
  {"name": "r", "table": "holding-register", "address": 0, "type": "f32", "order": "little endian"}])"), 3, 84, "different orders"},
        {"device name twice", "{\"devices\": [\n{" + kGood + "},\n{" + kGood + "}]}", 3, 10, "given twice (device 1)"},
    };
    for (const BadFile& c : cases) {
        const WorkspaceReadResult r =
            readWorkspaceJson(QByteArrayView(c.text.data(), qsizetype(c.text.size())));
        EXPECT_FALSE(r.workspace) << c.what;
        EXPECT_EQ(r.error.line, c.line) << c.what << ": " << r.error.message().toStdString();
        EXPECT_EQ(r.error.column, c.column) << c.what << ": " << r.error.message().toStdString();
        EXPECT_TRUE(r.error.text.contains(QString::fromUtf8(c.errorHas)))
            << c.what << ": " << r.error.message().toStdString();
    }
    std::string many = "{\"devices\": [";
    for (std::size_t i = 0; i <= kWorkspaceMaxDevices; ++i)
        many += std::string(i ? "," : "") + "{" + kGood.substr(0, 9) + "d" + std::to_string(i) + kGood.substr(10) + "}";
    many += "]}";
    const WorkspaceReadResult r = readWorkspaceJson(QByteArrayView(many.data(), qsizetype(many.size())));
    EXPECT_TRUE(r.error.text.contains(QLatin1String("more than 256 devices"))) << r.error.message().toStdString();
    EXPECT_TRUE(readWorkspaceJson(QByteArray(kWorkspaceMaxBytes + 1, ' ')).error.text.contains(QLatin1String("larger than 16 MiB")));
}

} // namespace
} // namespace tarvolin
