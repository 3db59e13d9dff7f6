// The register maps that come with the program read, and say what the devices they are for
// hold: the measuring module's map against the simulator's own table of the module.
#include "workbench/register_map_file.h"
#include "workbench/value_codec.h"

#include "sim/module_map.h"

#include "qstring_print.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>

namespace tarvolin {
namespace {

// Empty both when the file does not open and when it does not parse. A parse error is also
// recorded here with the reader's message, so callers need just assert that a map came back.
std::optional<DeviceMap> shippedMap(const char* file) {
    // TARVOLIN_MAPS_DIR has to be defined as a quoted string, because it is joined to the "/" as
    // adjacent literals.
    QFile f(QStringLiteral(TARVOLIN_MAPS_DIR "/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const MapReadResult r = readMapFile(f.readAll(), mapFormatOf(f.fileName()));
    EXPECT_TRUE(r.map) << file << ": " << r.error.message().toStdString();
    return r.map;
}

RegisterTable tableOf(sim::ModuleTable t) {
    switch (t) {
    case sim::ModuleTable::coils:
        return RegisterTable::coil;
    case sim::ModuleTable::discreteInputs:
        return RegisterTable::discreteInput;
    case sim::ModuleTable::holdingRegisters:
        return RegisterTable::holdingRegister;
    // Whatever is not named above counts as input registers, so a further table in the simulator
    // needs its own case.
    default:
        return RegisterTable::inputRegister;
    }
}

ValueKind kindOf(sim::PointType t) {
    switch (t) {
    case sim::PointType::bit:
        return ValueKind::bit;
    case sim::PointType::u16:
        return ValueKind::u16;
    case sim::PointType::u32:
        return ValueKind::u32;
    case sim::PointType::u64:
        return ValueKind::u64;
    case sim::PointType::f32:
        return ValueKind::f32;
    case sim::PointType::f64:
        return ValueKind::f64;
    // Text points end up here, and so would a point type added later without a case.
    default:
        return ValueKind::string;
    }
}

// Returns the first match, or null when there is none. The pointer leads into map.rows and is good
// only while the map lives and its rows stay put.
const DeviceRow* rowAt(const DeviceMap& map, RegisterTable table, uint16_t address) {
    for (const DeviceRow& row : map.rows)
        if (row.table == table && row.address == address) return &row;
    return nullptr;
}

TEST(ShippedMaps, MeasuringModuleIsTheSimulatorsModule) {
    const std::optional<DeviceMap> map = shippedMap("measuring-module.csv");
    ASSERT_TRUE(map);
    const auto points = sim::modulePoints();
    // Together with finding each point below, equal sizes mean the map has no rows beyond the
    // module's points.
    EXPECT_EQ(map->rows.size(), points.size());
    for (const sim::ModulePoint& p : points) {
        SCOPED_TRACE(p.name);
        const DeviceRow* row = rowAt(*map, tableOf(p.table), p.address);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->type.kind, kindOf(p.type));
        EXPECT_EQ(registerCount(row->type), sim::pointSize(p));
        // The name depends on the width: CDAB over four registers is spelled GHEFCDAB. A type
        // without an order must meet an empty order in the simulator's table.
        const QString order = hasOrder(row->type) ? orderName(row->order, registerCount(row->type))
                                                  : QString();
        EXPECT_EQ(order, QLatin1String(p.order));
        EXPECT_EQ(row->scale, p.scale);
        EXPECT_EQ(row->unit, QString::fromUtf8(p.unit));
        EXPECT_EQ(row->writable, p.writable);
    }
}

// The module's values as it lays them into its registers by its own rule, read by the map's
// rows: the two rules of byte orders, written apart, must agree.
TEST(ShippedMaps, MeasuringModuleValuesReadAsTheGuideSays) {
    const std::optional<DeviceMap> map = shippedMap("measuring-module.csv");
    ASSERT_TRUE(map);
    const std::pair<const char*, const char*> kTestTexts[] = {
        {"Test 1.0", "1.0"}, {"Test -2.5", "-2.5"}, {"Test u64", "72623859790382856"}};
    int checked = 0, tests = 0;
    for (const sim::ModulePoint& p : sim::modulePoints()) {
        // Bits and texts have no number to lay out, and a zero reads the same in every order, so
        // it would prove nothing.
        if (p.type == sim::PointType::bit || p.type == sim::PointType::text || p.initial == 0) continue;
        const DeviceRow* row = rowAt(*map, tableOf(p.table), p.address);
        ASSERT_NE(row, nullptr) << p.name;
        const std::size_t bytes = std::size_t(sim::pointSize(p)) * 2;
        // A point with no order of its own is laid out high byte first.
        const std::string_view order = p.order[0] ? std::string_view(p.order)
                                                  : std::string_view("AB");
        const sim::Bytes laid = sim::layOut(sim::bigEndianBytes(p.initial, bytes), order);
        std::vector<uint16_t> registers;
        // The first byte of each pair is the high one: 3F 80 becomes 0x3F80.
        for (std::size_t i = 0; i + 1 < laid.size(); i += 2)
            registers.push_back(uint16_t(laid[i] << 8 | laid[i + 1]));
        // Compares bit patterns, so floats are checked without rounding.
        EXPECT_EQ(rawValue(*row, registers), p.initial) << p.name;
        for (const auto& [prefix, text] : kTestTexts) {
            if (std::strncmp(p.name, prefix, std::strlen(prefix)) != 0) continue;
            EXPECT_EQ(decodeValue(*row, registers).text, QLatin1String(text)) << p.name;
            ++tests;
        }
        ++checked;
    }
    // Guards the name match above: if points were renamed, the text checks would drop out silently
    // without this count.
    EXPECT_EQ(tests, 12);
    EXPECT_GE(checked, tests);
}

} // namespace
} // namespace tarvolin
