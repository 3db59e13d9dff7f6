/*
 * Writes register maps as CSV and JSON, reads them back, and feeds the readers files that people
 * might write well or badly. rowOf builds the rows, and two maps made from them serve several
 * tests: one with many kinds of row for the round trip, a small one for the exact text and the
 * hand-written files. Bad files go through tables that fix the line, the column and a part of the
 * message. Columns are therefore part of what is tested, and editing a sample text usually moves
 * them.
 */
#include "workbench/register_map_file.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvolin {

// Stands outside the unnamed namespace, next to FileError in its own namespace, where GoogleTest
// finds it by argument-dependent lookup.
void PrintTo(const FileError& e, std::ostream* out) {
    *out << e.message().toStdString();
}

namespace {

using namespace std::string_literals;

// Sets only what identifies a row; scale, offset, decimals, unit and writable keep the defaults of
// DeviceRow, and callers change them afterwards through rows.back(). The order stays abcd for
// types that have none.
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

// One row of every type and order, with the texts a file must quote and the numbers whose
// shortest text is long.
DeviceMap everyKindOfRow(AddressBase base) {
    using T = RegisterTable;
    DeviceMap map;
    map.base = base;
    map.rows.push_back(rowOf("Relay 1", T::coil, 0, {ValueKind::bit}));
    map.rows.back().writable = true;
    // The comma would split the name into two CSV fields if it were not quoted. 65535 is the last
    // wire address and is written as 65536 in base one.
    map.rows.push_back(rowOf("Door, front", T::discreteInput, 65535, {ValueKind::bit}));
    // Quotes inside a quoted CSV field must be doubled, or the field would end early.
    map.rows.push_back(rowOf("\"Quoted\" name", T::inputRegister, 7, {ValueKind::u16}));
    map.rows.back().scale = 0.1;
    map.rows.back().unit = QStringLiteral("°C");
    // The name is the first field, so without quotes this line would start with # and read as a
    // comment.
    map.rows.push_back(rowOf("#1 pump", T::holdingRegister, 8, {ValueKind::i16}));
    map.rows.back().offset = -40;
    // One third has no short decimal form; the text needs enough digits to give back the very same
    // double.
    map.rows.back().scale = 1.0 / 3.0;
    map.rows.back().decimals = 2;
    map.rows.back().writable = true;
    // Blanks around a bare CSV field are dropped by the reader, so this name keeps its own only if
    // it is quoted.
    map.rows.push_back(rowOf(" padded ", T::holdingRegister, 9, {ValueKind::hex}));
    map.rows.push_back(rowOf("Energy", T::inputRegister, 10, {ValueKind::u32}, RegisterOrder::cdab));
    map.rows.back().scale = 1e-5;
    map.rows.push_back(rowOf("Balance", T::inputRegister, 12, {ValueKind::i32}, RegisterOrder::badc));
    map.rows.push_back(rowOf("Power", T::holdingRegister, 14, {ValueKind::f32}, RegisterOrder::dcba));
    map.rows.back().unit = QStringLiteral("kW");
    // Zero decimals is a choice of its own and must not come back as kAutoDecimals, which is
    // written as an empty field.
    map.rows.back().decimals = 0;
    map.rows.push_back(rowOf("Hours", T::inputRegister, 16, {ValueKind::u64}, RegisterOrder::cdab));
    map.rows.push_back(rowOf("Credit", T::inputRegister, 20, {ValueKind::i64}, RegisterOrder::dcba));
    map.rows.push_back(rowOf("Total", T::inputRegister, 24, {ValueKind::f64}, RegisterOrder::badc));
    // The next double above 0.3: with fewer than 17 digits it would come back as a neighbour.
    map.rows.back().offset = 0.30000000000000004;
    map.rows.push_back(rowOf("Serial", T::holdingRegister, 28, {ValueKind::string, 123}));
    // This row and the next read different bits of the same register 200, which a map allows.
    map.rows.push_back(rowOf("Alarm bits", T::holdingRegister, 200, {ValueKind::bitField, 0, 4, 7}));
    map.rows.back().writable = true;
    map.rows.push_back(rowOf("Alarm", T::holdingRegister, 200, {ValueKind::bitField, 0, 15, 15}));
    // An invalid row would otherwise look like a fault of the reader. EXPECT is used because
    // ASSERT returns without a value and so cannot stand in a function that returns a map.
    for (const DeviceRow& row : map.rows) EXPECT_FALSE(checkRow(row)) << row.name.toStdString();
    return map;
}

TEST(RegisterMapFile, WrittenAndReadBackTheSame) {
    for (AddressBase base : {AddressBase::zero, AddressBase::one}) {
        const DeviceMap map = everyKindOfRow(base);
        for (MapFormat format : {MapFormat::csv, MapFormat::json}) {
            const QByteArray file = writeMapFile(map, format);
            const MapReadResult read = readMapFile(file, format);
            ASSERT_TRUE(read.map) << read.error.message().toStdString() << "\n" << file.toStdString();
            EXPECT_EQ(read.map->base, base);
            // Must stop the test on a difference, since the loop below indexes both vectors with
            // the same i.
            ASSERT_EQ(read.map->rows.size(), map.rows.size());
            for (std::size_t i = 0; i < map.rows.size(); ++i)
                EXPECT_EQ(read.map->rows[i], map.rows[i]) << map.rows[i].name.toStdString();
            // Writing the map that was read must give the same bytes, so saving an unchanged file
            // leaves it as it was.
            EXPECT_EQ(writeMapFile(*read.map, format), file);
        }
    }
    // A map without rows still has its base and its header in the file, so it reads as an empty
    // map, unlike a file without any content.
    const DeviceMap empty;
    EXPECT_EQ(readMapCsv(writeMapCsv(empty)).map, empty);
    EXPECT_EQ(readMapJson(writeMapJson(empty)).map, empty);
}

// Two tests depend on these values: one has them spelled out as text, the other as hand-written
// files. The wire addresses 0 and 99 appear there as 1 and 100 because the base is one.
DeviceMap smallMap() {
    DeviceMap map;
    map.base = AddressBase::one;
    map.rows.push_back(rowOf("Voltage L1", RegisterTable::inputRegister, 0, {ValueKind::f32},
                             RegisterOrder::cdab));
    map.rows.back().decimals = 1;
    map.rows.back().unit = QStringLiteral("V");
    map.rows.push_back(rowOf("Set point", RegisterTable::holdingRegister, 99, {ValueKind::i16}));
    map.rows.back().scale = 0.1;
    map.rows.back().writable = true;
    return map;
}

TEST(RegisterMapFile, TheFormatsAsWritten) {
    // What does not apply stays blank but keeps its comma: the i16 has no order, and its automatic
    // decimals and missing unit are empty too.
    EXPECT_EQ(writeMapCsv(smallMap()).toStdString(),
              "# address base 1\n"
              "name,table,address,type,order,scale,offset,decimals,unit,writable\n"
              "Voltage L1,input-register,1,f32,CDAB,1,0,1,V,0\n"
              "Set point,holding-register,100,i16,,0.1,0,,,1\n");
    // JSON leaves out the order of the i16 and its automatic decimals, yet writes the empty unit
    // as a text.
    EXPECT_EQ(writeMapJson(smallMap()).toStdString(),
              "{\n"
              "  \"addressBase\": 1,\n"
              "  \"rows\": [\n"
              "    {\"name\": \"Voltage L1\", \"table\": \"input-register\", \"address\": 1, "
              "\"type\": \"f32\", \"order\": \"CDAB\", \"scale\": 1, \"offset\": 0, "
              "\"decimals\": 1, \"unit\": \"V\", \"writable\": false},\n"
              "    {\"name\": \"Set point\", \"table\": \"holding-register\", \"address\": 100, "
              "\"type\": \"i16\", \"scale\": 0.1, \"offset\": 0, \"unit\": \"\", \"writable\": true}\n"
              "  ]\n"
              "}\n");
}

// What a person or a spreadsheet may write: columns in another order, the optional ones left
// out, blanks, comments, CRLF, a byte order mark, an order by an alias.
TEST(RegisterMapFile, HandWrittenFilesRead) {
    // The base line comes first, even behind a byte order mark; comments and blank lines may stand
    // between it and the header. The empty writable and scale of the first row take their
    // defaults, and a quoted field may follow a blank.
    const char* csv = "\xEF\xBB\xBF# address base 1\r\n"
                      "# exported from the meter's manual\r\n"
                      "\r\n"
                      "type, address, name, table, order, writable, scale\r\n"
                      "f32, 1, Voltage L1, input-register, word-swapped,,\r\n"
                      "i16, 100, \"Set point\", holding-register, , 1, 0.1\r\n";
    const MapReadResult fromCsv = readMapCsv(QByteArray(csv));
    ASSERT_TRUE(fromCsv.map) << fromCsv.error.message().toStdString();
    // The file has no columns for decimals and unit, so the first row must fall back to the
    // defaults for both.
    DeviceMap expected = smallMap();
    expected.rows[0].decimals = kAutoDecimals;
    expected.rows[0].unit.clear();
    EXPECT_EQ(*fromCsv.map, expected);

    // The base stands after the rows here, yet address 1 must still become wire address 0 and 100
    // become 99. A reader that turned addresses while walking the rows in file order would not
    // know the base yet.
    const char* json = "{\"rows\": [{\"type\": \"f32\", \"address\": 1, \"name\": \"Voltage L1\", "
                       "\"table\": \"input-register\", \"order\": \"word swapped\"},\n"
                       "{\"name\": \"Set point\", \"table\": \"holding-register\", \"address\": "
                       "100, \"type\": \"i16\", \"scale\": 0.1, \"writable\": true}],\n"
                       "\"addressBase\": 1}";
    const MapReadResult fromJson = readMapJson(QByteArray(json));
    ASSERT_TRUE(fromJson.map) << fromJson.error.message().toStdString();
    EXPECT_EQ(*fromJson.map, expected);
    // The alias is not kept: whatever spelling was read, the order is written by its letters.
    EXPECT_TRUE(writeMapCsv(*fromJson.map).contains(",CDAB,"));
}

struct BadFile {
    const char* what;
    std::string text;
    int line;
    int column;
    const char* errorHas;
};

const std::string kBase = "# address base 0\n";
const std::string kHeader = "name,table,address,type,order,scale,offset,decimals,unit,writable\n";
const std::string kTop = kBase + kHeader;

TEST(RegisterMapFile, BadCsvFiles) {
    // The column is where the offending field starts: in "a,holding-register,1,float" the table
    // fills columns 3 to 18 and the address is column 20, so the type is at 22. An empty field has
    // a place too, as the missing order at 26 shows, but without an order column there is none and
    // the column is 0. An unclosed quote is reported where it opens, and a repeated name at its
    // second use, with the line of the first in the message.
    const BadFile cases[] = {
        {"empty", "", 0, 0, "empty"},
        {"no base line", kHeader, 1, 0, "# address base 0"},
        {"base 2", "# address base 2\n" + kHeader, 1, 0, "not a register map"},
        {"no header", kBase, 0, 0, "no header"},
        {"unknown column", kBase + "name,table,adress,type\n", 2, 12, "unknown column \"adress\""},
        {"column twice", kBase + "name,table,address,type,name\n", 2, 25, "\"name\" is given twice"},
        {"missing column", kBase + "name,table,type\n", 2, 0, "\"address\" is missing"},
        {"too few fields", kTop + "a,coil,1,bit\n", 3, 0, "4 fields, the header has 10"},
        {"too many fields", kBase + "name,table,address,type\na,coil,1,bit,x\n", 3, 14, "5 fields"},
        {"quote not closed", kTop + "\"a,coil,1,bit,,,,,,0\n", 3, 1, "not closed"},
        {"text after a quote", kTop + "\"a\"b,coil,1,bit,,,,,,0\n", 3, 4, "after a closing quote"},
        {"unknown table", kTop + "a,coils,1,bit,,,,,,0\n", 3, 3, "unknown table \"coils\""},
        {"unknown type", kTop + "a,holding-register,1,float,ABCD,,,,,0\n", 3, 22, "unknown type \"float\""},
        {"unknown order", kTop + "a,holding-register,1,f32,ACBD,,,,,0\n", 3, 26, "unknown byte order"},
        {"ambiguous order", kTop + "a,holding-register,1,f32,little-endian,,,,,0\n", 3, 26, "different orders"},
        {"32-bit order of a u64", kTop + "a,holding-register,1,u64,CDAB,,,,,0\n", 3, 26, "GHEFCDAB"},
        {"no order for a f32", kTop + "a,holding-register,1,f32,,,,,,0\n", 3, 26, "needs its byte order"},
        {"no order column for a f32", kBase + "name,table,address,type\na,holding-register,1,f32\n", 3, 0, "needs its byte order"},
        {"an order for a u16", kTop + "a,holding-register,1,u16,ABCD,,,,,0\n", 3, 26, "has no byte order"},
        {"a f32 in a coil", kTop + "a,coil,1,f32,ABCD,,,,,0\n", 3, 10, "the table coil holds bits"},
        {"a bit in a register", kTop + "a,input-register,1,bit,,,,,,0\n", 3, 20, "bit is for coils"},
        {"address not a number", kTop + "a,coil,x1,bit,,,,,,0\n", 3, 8, "address \"x1\""},
        {"address negative", kTop + "a,coil,-1,bit,,,,,,0\n", 3, 8, "not a whole number"},
        {"address too high", kTop + "a,coil,65536,bit,,,,,,0\n", 3, 8, "not 0 to 65535"},
        {"address 0 in base 1", "# address base 1\n" + kHeader + "a,coil,0,bit,,,,,,0\n", 3, 8, "not 1 to 65536"},
        {"value past 65535", kTop + "a,input-register,65534,u64,ABCDEFGH,,,,,0\n", 3, 18, "past 65535"},
        {"scale 0", kTop + "a,input-register,1,u16,,0,,,,0\n", 3, 25, "scale"},
        {"scale no number", kTop + "a,input-register,1,u16,,0.1x,,,,0\n", 3, 25, "scale \"0.1x\" is no number"},
        {"scale with a comma", kTop + "a,input-register,1,u16,,\"0,1\",,,,0\n", 3, 25, "no number"},
        {"offset on a hex", kTop + "a,input-register,1,hex,,,5,,,0\n", 3, 26, "its offset is 0"},
        {"decimals 16", kTop + "a,input-register,1,u16,,,,16,,0\n", 3, 27, "decimals \"16\""},
        {"writable yes", kTop + "a,holding-register,1,u16,,,,,,yes\n", 3, 31, "writable \"yes\""},
        {"written input", kTop + "a,input-register,1,u16,,,,,,1\n", 3, 29, "cannot be written"},
        {"name twice", kTop + "a,coil,1,bit,,,,,,0\nb,coil,2,bit,,,,,,0\na,coil,3,bit,,,,,,0\n", 5, 1, "given twice (line 3)"},
        {"no name", kTop + ",coil,1,bit,,,,,,0\n", 3, 1, "needs a name"},
        {"string too long", kTop + "a,holding-register,1,string 124,,,,,,0\n", 3, 22, "1 to 123"},
        {"bits backwards", kTop + "a,holding-register,1,bits 7-4,,,,,,0\n", 3, 22, "the lower first"},
        {"not UTF-8", kTop + "a\xE9,coil,1,bit,,,,,,0\n", 3, 2, "not UTF-8"},
        {"NUL", kTop + "a\0,coil,1,bit,,,,,,0\n"s, 3, 2, "NUL"},
    };
    for (const BadFile& c : cases) {
        // The size is passed along, since a view made from a bare pointer would end at the NUL of
        // the last case.
        const MapReadResult r = readMapCsv(QByteArrayView(c.text.data(), qsizetype(c.text.size())));
        EXPECT_FALSE(r.map) << c.what;
        // EXPECT rather than ASSERT, so one wrong position does not hide the cases after it.
        EXPECT_EQ(r.error.line, c.line) << c.what << ": " << r.error.message().toStdString();
        EXPECT_EQ(r.error.column, c.column) << c.what << ": " << r.error.message().toStdString();
        EXPECT_TRUE(r.error.text.contains(QString::fromUtf8(c.errorHas)))
            << c.what << ": " << r.error.message().toStdString();
    }
}

TEST(RegisterMapFile, BadJsonFiles) {
    const std::string row = R"({"name": "a", "table": "coil", "address": 1, "type": "bit"})";
    const auto withRow = [](const std::string& r) {
        return "{\"addressBase\": 0,\n \"rows\": [\n  " + r + "\n]}";
    };
    // A wrong value is reported where the value starts, an unknown or repeated field where its
    // name starts, and a missing one at the brace of the object that lacks it. A name shared by
    // two rows is a wrong value, so it points at the second "a", in column 10; the message counts
    // rows from 1.
    const BadFile cases[] = {
        {"empty", " ", 0, 0, "empty"},
        {"not JSON", "{\"addressBase\": 0,\n \"rows\": [x]}", 2, 11, "not JSON"},
        {"a comma too many", "{\"addressBase\": 0,\n \"rows\": [],\n}", 3, 2, "not JSON"},
        {"not an object", "[1, 2]", 1, 1, "one object"},
        {"unknown field", "{\"addressBase\": 0, \"rows\": [], \"version\": 2}", 1, 32, "unknown field \"version\""},
        {"no base", "{\"rows\": []}", 1, 1, "\"addressBase\" is missing"},
        {"base 2", "{\"addressBase\": 2, \"rows\": []}", 1, 17, "from 0 to 1"},
        {"base as text", "{\"addressBase\": \"1\", \"rows\": []}", 1, 17, "from 0 to 1"},
        {"rows not an array", "{\"addressBase\": 0, \"rows\": {}}", 1, 28, "an array"},
        {"field twice", "{\"addressBase\": 0, \"addressBase\": 1, \"rows\": []}", 1, 20, "\"addressBase\" is given twice"},
        {"row not an object", withRow("7"), 3, 3, "a row is an object"},
        {"row field twice", withRow(R"({"name": "a", "name": "b", "table": "coil", "address": 1, "type": "bit"})"), 3, 17, "\"name\" is given twice"},
        {"unknown row field", withRow(R"({"name": "a", "table": "coil", "address": 1, "type": "bit", "colour": 1})"), 3, 63, "unknown field \"colour\""},
        {"row field missing", withRow(R"({"name": "a", "table": "coil", "type": "bit"})"), 3, 3, "\"address\" is missing"},
        {"address as text", withRow(R"({"name": "a", "table": "coil", "address": "1", "type": "bit"})"), 3, 45, "whole number"},
        {"address with a fraction", withRow(R"({"name": "a", "table": "coil", "address": 1.5, "type": "bit"})"), 3, 45, "whole number"},
        {"address too high", withRow(R"({"name": "a", "table": "coil", "address": 65536, "type": "bit"})"), 3, 45, "not 0 to 65535"},
        {"name a number", withRow(R"({"name": 5, "table": "coil", "address": 1, "type": "bit"})"), 3, 12, "\"name\" is a text"},
        {"unknown table", withRow(R"({"name": "a", "table": "register", "address": 1, "type": "u16"})"), 3, 26, "unknown table"},
        {"bad order", withRow(R"({"name": "a", "table": "input-register", "address": 1, "type": "f64", "order": "DCBA"})"), 3, 82, "HGFEDCBA"},
        {"order left out", withRow(R"({"name": "a", "table": "input-register", "address": 1, "type": "f64"})"), 3, 3, "needs its byte order"},
        {"empty order", withRow(R"({"name": "a", "table": "input-register", "address": 1, "type": "u16", "order": ""})"), 3, 82, "leave the field out"},
        {"writable 1", withRow(R"({"name": "a", "table": "coil", "address": 1, "type": "bit", "writable": 1})"), 3, 75, "true or false"},
        {"writable discrete input", withRow(R"({"name": "a", "table": "discrete-input", "address": 1, "type": "bit", "writable": true})"), 3, 85, "cannot be written"},
        {"scale 0", withRow(R"({"name": "a", "table": "input-register", "address": 1, "type": "u16", "scale": 0})"), 3, 82, "other than 0"},
        {"decimals 16", withRow(R"({"name": "a", "table": "input-register", "address": 1, "type": "u16", "decimals": 16})"), 3, 85, "from 0 to 15"},
        {"name twice", "{\"addressBase\": 0, \"rows\": [\n" + row + ",\n" + row + "]}", 3, 10, "given twice (row 1)"},
        {"not UTF-8", "{\"addressBase\": 0,\n \"rows\": [\xC3\x28]}", 2, 11, "not UTF-8"},
    };
    for (const BadFile& c : cases) {
        const MapReadResult r = readMapJson(QByteArrayView(c.text.data(), qsizetype(c.text.size())));
        EXPECT_FALSE(r.map) << c.what;
        EXPECT_EQ(r.error.line, c.line) << c.what << ": " << r.error.message().toStdString();
        EXPECT_EQ(r.error.column, c.column) << c.what << ": " << r.error.message().toStdString();
        EXPECT_TRUE(r.error.text.contains(QString::fromUtf8(c.errorHas)))
            << c.what << ": " << r.error.message().toStdString();
    }
}

// Columns count characters, not bytes: a name with umlauts before the bad field.
TEST(RegisterMapFile, ColumnsCountCharacters) {
    // Fühler Süd is 10 characters but 12 bytes in UTF-8. The type therefore starts at column 31,
    // where a count of bytes would give 33.
    const std::string csv = kTop + "Fühler Süd,holding-register,1,float,,,,,,0\n";
    const MapReadResult fromCsv = readMapCsv(QByteArrayView(csv.data(), qsizetype(csv.size())));
    // The expected error borrows the text of the actual one, so only the line and the column are
    // tested.
    EXPECT_EQ(fromCsv.error, (FileError{3, 31, fromCsv.error.text}));
    const std::string json = "{\"addressBase\": 0, \"rows\": [{\"name\": \"Fühler Süd\", \"table\": "
                             "\"coil\", \"address\": 1, \"type\": \"u8\"}]}";
    const MapReadResult fromJson = readMapJson(QByteArrayView(json.data(), qsizetype(json.size())));
    EXPECT_EQ(fromJson.error, (FileError{1, 91, fromJson.error.text}));
    EXPECT_EQ(fromJson.error.message(),
              QStringLiteral("line 1, column 91: ") + fromJson.error.text);
}

TEST(RegisterMapFile, TooLargeOrTooManyRows) {
    // The blanks alone reach the limit, and the two lines in front push the file over it. The same
    // bytes are no JSON at all, yet the JSON reader must complain about the size, so that check
    // comes before parsing.
    const QByteArray large = QByteArray::fromStdString(kTop) +
                             QByteArray(kMapMaxBytes, ' ');
    EXPECT_TRUE(readMapCsv(large).error.text.contains(QLatin1String("larger than 4 MiB")));
    EXPECT_TRUE(readMapJson(large).error.text.contains(QLatin1String("larger than 4 MiB")));
    std::string many = kTop;
    // The <= makes one row too many. Names and addresses all differ and stay in range, so no other
    // rule is broken first.
    for (std::size_t i = 0; i <= kMapMaxRows; ++i)
        many += "r" + std::to_string(i) + ",coil," + std::to_string(i) + ",bit,,,,,,0\n";
    const MapReadResult r = readMapCsv(QByteArrayView(many.data(), qsizetype(many.size())));
    EXPECT_EQ(r.error.line, int(kMapMaxRows) + 3);
    EXPECT_TRUE(r.error.text.contains(QLatin1String("more than 10000 rows")));
}

// The case of the extension does not matter, and a name without one counts as CSV.
TEST(RegisterMapFile, FormatByExtension) {
    EXPECT_EQ(mapFormatOf(QStringLiteral("meter.JSON")), MapFormat::json);
    EXPECT_EQ(mapFormatOf(QStringLiteral("meter.csv")), MapFormat::csv);
    EXPECT_EQ(mapFormatOf(QStringLiteral("meter")), MapFormat::csv);
}

} // namespace
} // namespace tarvolin
