// The compiled register tables, expanded, held row by row against golden/register_map.txt,
// which is generated from the station's documented register tables and not from this code:
// the simulator and the end-to-end runs build their map from the same tables, so only an
// outside source can catch a wrong address, width, type or writable flag.
#include "regmap/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

const std::string kGoldenFile = std::string(TARVOLIN_GOLDEN_DIR) + "/register_map.txt";

// The golden file names types as the station's documentation does.
struct TypeNameEntry {
    ValueType type;
    const char* name;
};
constexpr TypeNameEntry kTypeNames[] = {
    {vtUnsigned, "vtUnsigned"},
    {vtSigned, "vtSigned"},
    {vtHex, "vtHex"},
    {vtSerial, "vtSerial"},
    {vtCenti, "vtCenti"},
    {vtDate, "vtDate"},
    {vtTime, "vtTime"},
    {vtCounter, "vtCounter"},
    {vtMilli, "vtMilli"},
    {vtSplit12_4, "vtSplit12_4"},
    {vtSplit4_1_11, "vtSplit4_1_11"},
    {vtStamp, "vtStamp"},
    {vtVersion, "vtVersion"},
};

std::string typeName(unsigned code) {
    for (const TypeNameEntry& t : kTypeNames)
        if (t.type == code) return t.name;
    return "code " + std::to_string(code);
}

// One row as the golden file gives it; the program's rows are put in the same form.
struct Row {
    int address = 0;
    int width = 0;
    std::string type;
    bool writable = false;
    int line = 0; // line in the golden file; 0 for a row of the program
};

std::map<std::string, std::vector<Row>> readGolden() {
    std::map<std::string, std::vector<Row>> maps;
    std::ifstream in(kGoldenFile);
    EXPECT_TRUE(in) << "cannot read " << kGoldenFile;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        std::string map, writable, rest;
        Row row;
        row.line = line;
        fields >> map >> row.address >> row.width >> row.type >> writable;
        const bool wellFormed =
            fields && !(fields >> rest) && (writable == "w=0" || writable == "w=1");
        EXPECT_TRUE(wellFormed) << kGoldenFile << ":" << line << ": not a row: " << text;
        if (!wellFormed) continue;
        row.writable = writable == "w=1";
        maps[map].push_back(row);
    }
    return maps;
}

std::vector<Row> programRows(const std::vector<MapRow>& expanded) {
    std::vector<Row> rows;
    for (const MapRow& r : expanded)
        rows.push_back({r.address, (r.flags & RS_WIDE) ? 2 : 1, typeName(r.flags & RS_TYPE_MASK),
                        (r.flags & RS_WRITABLE) != 0});
    return rows;
}

std::string differences(const Row& golden, const Row& program) {
    std::string text;
    auto field = [&text](const char* name, const std::string& documented,
                         const std::string& compiled) {
        if (documented != compiled)
            text += std::string(" ") + name + " documented " + documented + ", program " +
                    compiled + ";";
    };
    field("address", std::to_string(golden.address), std::to_string(program.address));
    field("width", std::to_string(golden.width), std::to_string(program.width));
    field("type", golden.type, program.type);
    field("writable", golden.writable ? "yes" : "no", program.writable ? "yes" : "no");
    return text;
}

struct MapCase {
    const char* golden; // map name in the golden file
    std::vector<MapRow> (*expand)();
};

const MapCase kMaps[] = {
    {"main/klp4=0", [] { return expandGroups(mainGroupsFor(false), GroupKind::Main); }},
    {"main/klp4=1", [] { return expandGroups(mainGroupsFor(true), GroupKind::Main); }},
    {"virtual", [] { return expandGroups(virtualGroups, GroupKind::Virtual); }},
};

TEST(RegisterMapGolden, EveryRowAsDocumented) {
    const std::map<std::string, std::vector<Row>> golden = readGolden();
    EXPECT_EQ(golden.size(), std::size(kMaps)) << "maps in " << kGoldenFile;
    for (const MapCase& c : kMaps) {
        SCOPED_TRACE(c.golden);
        const auto found = golden.find(c.golden);
        const std::vector<Row> want = found == golden.end() ? std::vector<Row>{} : found->second;
        const std::vector<Row> have = programRows(c.expand());
        EXPECT_EQ(have.size(), want.size()) << "rows of " << c.golden;

        constexpr int kReported = 10; // the first few are enough to find a wrong table cell
        int reported = 0;
        int differing = 0;
        for (std::size_t i = 0; i < std::min(have.size(), want.size()); ++i) {
            const std::string text = differences(want[i], have[i]);
            if (text.empty()) continue;
            if (++differing > kReported) continue;
            ++reported;
            ADD_FAILURE() << kGoldenFile << ":" << want[i].line << ": " << c.golden << " row "
                          << i + 1 << ":" << text;
        }
        EXPECT_EQ(differing, 0) << c.golden << ": rows that differ (the first " << reported
                                << " reported)";
    }
}

} // namespace
} // namespace tarvolin
