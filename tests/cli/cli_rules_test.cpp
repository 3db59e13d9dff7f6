// The command line's rules without a device: its words, the line it names, the stations file,
// the output formats and the fleet's batches.
#include "cli/cli_options.h"
#include "cli/command_table.h"
#include "cli/connection_options.h"
#include "cli/exit_code.h"
#include "cli/fleet_run.h"
#include "cli/output_format.h"
#include "cli/row_lines.h"
#include "regmap/value_show.h"
#include "cli/stations_file.h"
#include "snapshot/snapshot_csv.h"
#include "station/station_map.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

using namespace tarvolin;
using namespace tarvolin::cli;

namespace {

// Parses a line the test expects to be good. A failed parse is recorded with its error, yet the
// test goes on with an empty line instead of reading an optional that holds nothing.
ParsedLine parsed(const std::vector<std::string>& args) {
    const ParseOutcome outcome = parseArguments(args);
    EXPECT_TRUE(outcome.line) << outcome.error;
    return outcome.line.value_or(ParsedLine{});
}

// The first word becomes the command and is left out of the arguments. Options may stand between
// arguments and take their value after `=` or as the next word. After `--` every word is an
// argument, so `--not-an-option` ends up beside `0` and `20-30`.
TEST(CliArguments, WordsOptionsAndValuesInEitherForm) {
    const ParsedLine line =
        parsed({"read", "0", "--tcp=10.0.0.1", "20-30", "--format", "json", "--quiet", "--",
                "--not-an-option"});
    EXPECT_EQ(line.command, "read");
    EXPECT_EQ(line.args, (std::vector<std::string>{"0", "20-30", "--not-an-option"}));
    EXPECT_EQ(line.value("tcp"), "10.0.0.1");
    EXPECT_EQ(line.value("format"), "json");
    EXPECT_TRUE(line.has("quiet"));
    EXPECT_FALSE(line.has("count"));
}

TEST(CliArguments, BadWordsAreNamed) {
    // Each case pairs a line with a fragment its error must contain: the word itself for an
    // unknown option, or what is wrong with its value. `--tcp` stands last, so no word is left to
    // be its value.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"read", "--frobnicate"}, "'--frobnicate'"},
        {{"read", "-x"}, "'-x'"},
        {{"read", "--tcp"}, "--tcp' needs HOST[:PORT]"},
        {{"read", "--quiet=yes"}, "takes no value"},
    };
    for (const auto& [args, fragment] : cases) {
        const ParseOutcome outcome = parseArguments(args);
        EXPECT_FALSE(outcome.line) << args.back();
        EXPECT_NE(outcome.error.find(fragment), std::string::npos) << outcome.error;
    }
}

TEST(CliArguments, EachCommandTakesOnlyItsOwnOptions) {
    // foreignOption gives an empty string when each option on the line belongs to the command, and
    // some text otherwise. These lines all parse, so an option's fit to its command is judged
    // apart from the parsing.
    EXPECT_EQ(foreignOption(*findCommand("read"), parsed({"read", "--count", "3", "--tcp", "h"})),
              "");
    EXPECT_NE(foreignOption(*findCommand("settime"), parsed({"settime", "--count", "3"})), "");
    // A scan opens lines of its own: it takes --rtu but not the fleet's --stations.
    EXPECT_EQ(foreignOption(*findCommand("scan"), parsed({"scan", "--rtu", "ttyS0"})), "");
    EXPECT_NE(foreignOption(*findCommand("scan"), parsed({"scan", "--stations", "f"})), "");
    // Ties the command table to the two places that must follow it: a new command has to appear in
    // the usage text, indented by two spaces, and each option it lists has to be one that
    // findOption knows.
    for (const CommandDef& command : commandTable()) {
        EXPECT_NE(programUsage().find(std::string("  ") + command.name), std::string::npos);
        for (const char* option : command.options)
            EXPECT_NE(findOption(option), nullptr) << command.name << " --" << option;
    }
}

TEST(CliConnection, LineFromOptionsOrSettingsFile) {
    // Settings files held in memory, so the test needs no disk. The reader below gives no value
    // for a path outside this map, which stands for a file that cannot be read.
    const std::map<std::string, std::string> files = {
        {"/w.ini", "[Config]\nInterface=ttyUSB1\nBaud=9600\nParity=2\nMODBUS-IP=0\nAddress=7\n"},
        {"/tcp.ini", "[Config]\nIP=10.1.2.3:1502\nMODBUS-IP=1\nKLP4=1\n"},
        {"/empty.ini", "[Config]\nMODBUS-IP=1\n"},
    };
    const FileReader reader = [&](const std::string& path) -> std::optional<std::string> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        std::vector<std::string> args;
        std::string window; // the window's settings file
        LineKind kind;
        std::string address;
        uint32_t baud;
        uint8_t parity;
        int unit;
        bool klp4;
    };
    // Fields left out of a line take the defaults 19200 baud, parity 0 and unit 1. Parity is held
    // as a number: `odd` gives 1, and the window's file carries 2 directly. The window's file
    // supplies the line when none is given, `--unit 3` replaces just its unit of 7, and a file
    // named with `--settings` is taken instead of the window's.
    const std::vector<Case> good = {
        {{"read", "--tcp", "h:1502"}, "", LineKind::modbusTcp, "h:1502", 19200, 0, 1, false},
        {{"read", "--rtu", "ttyS0", "--baud", "38400", "--parity", "odd", "--unit", "9"}, "",
         LineKind::rtu, "ttyS0", 38400, 1, 9, false},
        {{"read", "--rtu-tcp", "h:4001", "--klp4"}, "", LineKind::rtuOverTcp, "h:4001", 19200, 0,
         1, true},
        {{"read"}, "/w.ini", LineKind::rtu, "ttyUSB1", 9600, 2, 7, false},
        {{"read", "--unit", "3"}, "/w.ini", LineKind::rtu, "ttyUSB1", 9600, 2, 3, false},
        {{"read", "--settings", "/tcp.ini"}, "/w.ini", LineKind::modbusTcp, "10.1.2.3:1502",
         19200, 0, 1, true},
    };
    for (const Case& c : good) {
        const ConnectionChoice choice = connectionFromOptions(parsed(c.args), reader, c.window);
        // ASSERT rather than EXPECT, since the checks below dereference the connection.
        ASSERT_TRUE(choice.connection) << choice.error;
        EXPECT_EQ(choice.connection->kind, c.kind);
        EXPECT_EQ(choice.connection->address, c.address);
        EXPECT_EQ(choice.connection->baud, c.baud);
        EXPECT_EQ(choice.connection->parity, c.parity);
        EXPECT_EQ(choice.connection->unit, c.unit);
        EXPECT_EQ(choice.connection->klp4, c.klp4);
    }
    // Units 0 and 248 lie just outside the range at either end. A file named with `--settings`
    // that cannot be read is an error about that file, while a window's file that cannot be read,
    // `/none.ini` here, leaves plain `read` with no line at all.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"read", "--tcp", "a", "--rtu", "b"}, "give one line"},
        {{"read", "--tcp", "a", "--baud", "9600"}, "for a serial line"},
        {{"read", "--rtu", "a", "--baud", "fast"}, "'fast' is no rate"},
        {{"read", "--rtu", "a", "--parity", "mark"}, "'mark'"},
        {{"read", "--tcp", "a", "--unit", "0"}, "from 1 to 247"},
        {{"read", "--tcp", "a", "--unit", "248"}, "from 1 to 247"},
        {{"read", "--rtu-tcp", "a"}, "HOST:PORT"},
        {{"read", "--settings", "/missing.ini"}, "cannot read the settings file '/missing.ini'"},
        {{"read", "--settings", "/empty.ini"}, "names no address"},
        {{"read"}, "no line given"},
    };
    for (const auto& [args, fragment] : bad) {
        const ConnectionChoice choice = connectionFromOptions(parsed(args), reader, "/none.ini");
        EXPECT_FALSE(choice.connection) << args[1];
        EXPECT_NE(choice.error.find(fragment), std::string::npos) << choice.error;
    }
}

TEST(CliStationsFile, StationsWithTheirLines) {
    // Covers what a file may hold besides full rows: a header, a comment, an empty line, a Windows
    // line end after `even`, empty trailing fields, and a row that stops after the unit.
    const StationsRead read = readStationsFile(
        "name,transport,address,unit,baud,parity\n"
        "# the north field\n"
        "north-7,tcp,10.1.7.20,1,,\n"
        "\n"
        "pump.3,rtu,ttyUSB0,3,9600,even\r\n"
        "yard_1,rtu-tcp,10.1.9.4:4001,2\n",
        "f.csv");
    ASSERT_TRUE(read.stations) << read.error;
    ASSERT_EQ(read.stations->size(), 3u);
    const StationEntry& pump = (*read.stations)[1];
    EXPECT_EQ(pump.name, "pump.3");
    EXPECT_EQ(pump.connection.kind, LineKind::rtu);
    EXPECT_EQ(pump.connection.baud, 9600u);
    EXPECT_EQ(pump.connection.parity, 2);
    EXPECT_EQ(pump.connection.unit, 3);
    EXPECT_EQ(pump.line, 5);
    EXPECT_EQ((*read.stations)[2].connection.kind, LineKind::rtuOverTcp);
}

TEST(CliStationsFile, BadFilesSayTheLine) {
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"a,tcp,h,1\nb,udp,h,1\n", 2, "transport 'udp'"},
        {"a,tcp,h,1\n\n../etc,tcp,h,1\n", 3, "'../etc'"},
        {"a/b,tcp,h,1\n", 1, "'a/b'"},
        {".hidden,tcp,h,1\n", 1, "'.hidden'"},
        {"a,tcp,h,1\na,tcp,h,2\n", 2, "'a' is taken"},
        {"a,tcp,h,0\n", 1, "unit '0'"},
        {"a,tcp,h,1,9600,\n", 1, "for rtu lines"},
        {"a,rtu,ttyS0,1,fast,\n", 1, "baud 'fast'"},
        {"a,rtu,ttyS0,1,9600,mark\n", 1, "parity 'mark'"},
        {"a,tcp\n", 1, "4 to 6 fields"},
        {"a,tcp,,1\n", 1, "no address"},
        {"a,rtu-tcp,h,1\n", 1, "needs its port"},
        {"a,tcp,\"h,1\n", 1, "quote"},
    };
    for (const auto& [text, line, fragment] : cases) {
        const StationsRead read = readStationsFile(text, "f.csv");
        EXPECT_FALSE(read.stations) << text;
        EXPECT_NE(read.error.find("f.csv line " + std::to_string(line) + ": "), std::string::npos)
            << read.error;
        EXPECT_NE(read.error.find(fragment), std::string::npos) << read.error;
    }
    // A file without stations is an error too, but one of the whole file, so it names no line.
    EXPECT_EQ(readStationsFile("# nothing\n", "f.csv").error, "f.csv: no stations");
}

TEST(CliOutput, JsonLinesEscapeTheDevicesText) {
    Table table;
    table.columns = {"text", "n", "x", "ok", "none"};
    // One row with a cell of each kind. The text holds what JSON must escape, a quote, a
    // backslash, a line end and a control character, plus a two-byte UTF-8 letter that has to come
    // through unchanged.
    table.rows.push_back({Cell::of("a \"b\"\\\n\x01\xc3\xa4"), Cell::whole(-5), Cell::real(2.5),
                          Cell::flag(true), Cell::none()});
    const std::string json = formatTable(table, Format::json, "st-1");
    ASSERT_EQ(json.back(), '\n');
    // The first line end found must be the last character, which proves that the one inside the
    // text was written as an escape. A reader can then split the output by lines before parsing
    // it.
    EXPECT_EQ(json.find('\n'), json.size() - 1) << "one object, one line";
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    EXPECT_EQ(object.value("station").toString(), "st-1");
    EXPECT_EQ(object.value("text").toString(), QString::fromUtf8("a \"b\"\\\n\x01\xc3\xa4"));
    EXPECT_EQ(object.value("n").toInt(), -5);
    EXPECT_EQ(object.value("x").toDouble(), 2.5);
    EXPECT_TRUE(object.value("ok").toBool());
    // Qt reports a missing key as undefined, not null, so this also checks that the empty cell's
    // key is written.
    EXPECT_TRUE(object.value("none").isNull());
}

TEST(CliOutput, CsvQuotesAndTableAligns) {
    Table table;
    table.columns = {"name", "value"};
    // In CSV a comma, a quote or a line end puts the cell in quotes, with inner quotes doubled. In
    // the table the first column is as wide as `Fühler`, 6 characters, plus 2 spaces, so the
    // second column starts at character 9 of each line.
    table.rows.push_back({Cell::of("a,b"), Cell::of("say \"hi\"")});
    table.rows.push_back({Cell::of("Fühler"), Cell::of("line\nend")});
    EXPECT_EQ(formatTable(table, Format::csv),
              "name,value\n\"a,b\",\"say \"\"hi\"\"\"\nFühler,\"line\nend\"\n");
    // The last argument leaves out the header and changes nothing in the rows, so that a later
    // block can follow an earlier one under the same header.
    EXPECT_EQ(formatTable(table, Format::csv, {}, false),
              "\"a,b\",\"say \"\"hi\"\"\"\nFühler,\"line\nend\"\n");
    // Umlauts take one column; a line end in a cell does not break the table's line.
    EXPECT_EQ(formatTable(table, Format::table),
              "name    value\na,b     say \"hi\"\nFühler  line end\n");
}

// A read of every row: the first read, the second failed, the third never asked.
StationSession::RowValues wholeMapRead(const StationMap& map) {
    StationSession::RowValues read;
    read.grid = map.grid;
    read.unit = 3;
    read.rows = map.rows;
    // The rows read are matched to the map through these indexes; for a whole map they simply
    // count up from 0. The results and times below are parallel to them, one for each row.
    for (std::size_t i = 0; i < map.size(); ++i) read.mapRows.push_back(i);
    read.results.assign(map.size(), 0);
    // Needs a map of at least three rows. A failed row and one never asked carry different
    // results, and the snapshot has to keep them apart.
    read.results[1] = -1;
    read.results[2] = kNotRead;
    read.times.assign(map.size(), 1767225600123);
    read.rows[0].value = 0x70019907;
    return read;
}

TEST(CliOutput, CsvOfAWholeMapIsASnapshotTheWindowReads) {
    const StationMap& map = StationMap::builtIn(GroupKind::Main, false);
    // The row writer appends to the string and writes no header, so the header and its line end
    // must be there first for the reader to accept the text.
    std::string csv = snapshotHeader().toStdString() + '\n';
    RowLines::of(map).csv(csv, wholeMapRead(map));
    const SnapshotReadResult back = readSnapshotCsv(QByteArray::fromStdString(csv));
    ASSERT_TRUE(back.snapshot) << back.message().toStdString();
    // Failed and unasked rows are written as well, so the row count equals the map's. ASSERT stops
    // here if it does not, because the checks below index by row.
    ASSERT_EQ(back.snapshot->rows.size(), map.size());
    const SnapshotRow& serial = back.snapshot->rows[0];
    EXPECT_EQ(serial.value, 0x70019907);
    // The text column must be what formatValue gives for the same number, so the shown text and
    // the raw value in a snapshot agree.
    EXPECT_EQ(serial.text, formatValue(vtSerial, 0x70019907));
    EXPECT_EQ(serial.unit, 3);
    EXPECT_EQ(serial.readAt.toMSecsSinceEpoch(), 1767225600123);
    EXPECT_EQ(back.snapshot->rows[1].readResult, -1);
    EXPECT_EQ(back.snapshot->rows[2].readResult, kNotRead);
    // Names and the writable flag have to survive for every row of the real map, whatever
    // characters its names contain.
    for (std::size_t i = 0; i < map.size(); ++i) {
        EXPECT_EQ(back.snapshot->rows[i].name, map.names[i]);
        EXPECT_EQ(back.snapshot->rows[i].writable, isWritable(map.rows[i]));
    }
}

TEST(CliOutput, JsonOfRowsCarriesEachRowsFields) {
    StationMap map;
    map.grid = GroupKind::Virtual;
    // Three rows for three paths: a narrow negative value with two decimals, a wide value with all
    // bits set, and a date whose read fails with -6. The first two names hold a quote, a comma, an
    // umlaut and a backslash, which the writer must escape or pass through.
    map.rows = {{5, vtCenti | RS_WRITABLE, -125}, {6, vtCounter | RS_WIDE, -1}, {8, vtDate, 0}};
    map.names = {QString::fromUtf8("Temp \"A\", Fühler"), "Zähler\\1", "Datum"};
    StationSession::RowValues read;
    read.grid = map.grid;
    read.unit = 7;
    read.rows = map.rows;
    read.mapRows = {0, 1, 2};
    read.results = {0, 0, -6};
    read.times = {1767225600123, 1767225600123, 1767225600999};
    std::string json;
    RowLines(map).json(json, read, "st-9");
    // Trimming drops the line end after the last object, which would otherwise split off an empty
    // fourth piece.
    const QList<QByteArray> lines = QByteArray::fromStdString(json).trimmed().split(QLatin1Char(0x0a).toLatin1());
    ASSERT_EQ(lines.size(), 3u);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value("station").toString(), "st-9");
    EXPECT_EQ(first.value("map").toString(), "Virtual");
    EXPECT_EQ(first.value("unit").toInt(), 7);
    EXPECT_EQ(first.value("address").toInt(), 5);
    EXPECT_EQ(first.value("name").toString(), map.names[0]);
    EXPECT_EQ(first.value("type").toString(), "centi");
    EXPECT_TRUE(first.value("writable").toBool());
    EXPECT_EQ(first.value("value").toString(), "-1.25");
    // Registers and raw value show the 16 bits as sent, without a sign: -125 is 65536 - 125 =
    // 65411, or 0xFF83. The value field applies sign and decimals to the same bits and gives
    // -1.25.
    EXPECT_EQ(first.value("registers").toString(), "0xFF83");
    EXPECT_EQ(first.value("time").toString(), "2026-01-01T00:00:00.123Z");
    EXPECT_EQ(first.value("raw").toInt(), 0xFF83);
    // An answered row has a null result, not 0; a number there means the read failed.
    EXPECT_TRUE(first.value("result").isNull());
    const QJsonObject wide = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(wide.value("name").toString(), map.names[1]);
    EXPECT_EQ(wide.value("registers").toString(), "0xFFFF 0xFFFF");
    // Read as a double because 4294967295 does not fit the int that toInt returns.
    EXPECT_EQ(wide.value("raw").toDouble(), 4294967295.0);
    const QJsonObject failed = QJsonDocument::fromJson(lines[2]).object();
    EXPECT_EQ(failed.value("status").toString(), "error -6");
    EXPECT_EQ(failed.value("result").toInt(), -6);
    // The failed row was given a time and a value of 0, but neither may appear, or a reader could
    // take them for a measurement.
    for (const char* none : {"value", "registers", "time", "raw"})
        EXPECT_TRUE(failed.value(none).isNull()) << none;
}

// The room each writer asks for holds its longest lines: every type code, narrow and wide, at
// the values with the longest texts, answered or failed with the longest result numbers.
TEST(CliOutput, RowLinesStayWithinTheRoomTheyAskFor) {
    StationMap map;
    map.grid = GroupKind::Main;
    // 16 codes, narrow and wide, with 4 values each make 128 rows. The extremes give the longest
    // numbers, and codes without a type of their own are included, since the room must hold for
    // them as well.
    for (uint8_t code = 0; code < 16; ++code)
        for (uint8_t wide : {uint8_t{0}, RS_WIDE})
            for (int32_t value : {INT32_MIN, -1, INT32_MAX, 0}) {
                map.rows.push_back({uint16_t(map.rows.size()), uint8_t(code | wide), value});
                map.names.push_back("row");
            }
    StationSession::RowValues read;
    read.grid = map.grid;
    read.unit = 247;
    read.rows = map.rows;
    for (std::size_t i = 0; i < map.size(); ++i) read.mapRows.push_back(i);
    read.times.assign(map.size(), 253402300799999); // 9999-12-31T23:59:59.999Z
    const RowLines lines(map);
    // A long station name shows that the JSON room grows with the name, which is repeated on each
    // line.
    const std::string station(200, 'x');
    // Zero takes the path of an answered row, the others those of unasked and failed rows;
    // INT32_MIN has the longest text of any int, 11 characters.
    for (int result : {0, kNotRead, -6, INT32_MIN}) {
        read.results.assign(map.size(), result);
        // Each row alone, so that no short row makes room for a long one.
        for (std::size_t i = 0; i < map.size(); ++i) {
            StationSession::RowValues one = read;
            one.mapRows = {i};
            one.rows = {read.rows[i]};
            one.results = {result};
            one.times = {read.times[i]};
            // The buffer is as large as both rooms together, and each writer starts at its
            // beginning. A line somewhat longer than its own room thus still lands inside the
            // buffer and fails the check below, instead of writing past the end.
            std::vector<char> room(lines.jsonRoom(one, station) + lines.csvRoom(one));
            const std::size_t json =
                std::size_t(lines.json(room.data(), one, station) - room.data());
            const std::size_t csv = std::size_t(lines.csv(room.data(), one) - room.data());
            EXPECT_LE(json, lines.jsonRoom(one, station)) << i << " " << result;
            EXPECT_LE(csv, lines.csvRoom(one)) << i << " " << result;
        }
    }
}

TEST(CliExit, TheWorseOutcomeWins) {
    // From mildest to worst. All 49 pairs are tried, so the result may not depend on the order of
    // the two arguments, and an outcome paired with itself stays as it is.
    const std::vector<ExitCode> order = {ExitCode::ok, ExitCode::differences, ExitCode::deviceError,
                                         ExitCode::noConnection, ExitCode::usage,
                                         ExitCode::terminated, ExitCode::interrupted};
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = 0; j < order.size(); ++j)
            EXPECT_EQ(worse(order[i], order[j]), order[std::max(i, j)]) << i << " " << j;
    EXPECT_EQ(exitFor(rcOk), ExitCode::ok);
    EXPECT_EQ(exitFor(rcTimeout), ExitCode::deviceError);
    EXPECT_EQ(exitFor(rcBusy), ExitCode::deviceError);
    // A cancelled request counts as an interruption, not as a device error, and so outranks
    // everything else when outcomes are combined.
    EXPECT_EQ(exitFor(rcCancelled), ExitCode::interrupted);
}

TEST(CliFleet, SerialStationsShareTheirPortsBatch) {
    // Batches list positions in the file: a is 0, b is 1, and so on, with g at 5 and i at 7.
    const StationsRead read = readStationsFile("a,tcp,h1,1\n"
                                               "b,rtu,ttyUSB0,1\n"
                                               "c,tcp,h2,1\n"
                                               "d,rtu,/dev/ttyUSB0,2\n"
                                               "e,rtu,ttyUSB1,1\n"
                                               // One serial line behind a device server.
                                               "g,rtu-tcp,gw:4001,1\n"
                                               "h,rtu-tcp,gw:4002,1\n"
                                               "i,rtu-tcp,gw:4001,2\n",
                                               "f");
    ASSERT_TRUE(read.stations) << read.error;
    const std::vector<std::vector<std::size_t>> batches = fleetBatches(*read.stations);
    // A Modbus TCP station gets a batch of its own. `ttyUSB0` and `/dev/ttyUSB0` count as one
    // port, so 1 and 3 go together. Behind the device server host and port decide: 5 and 7 share
    // gw:4001, while 6 on port 4002 stays alone. Batches are ordered by their first station.
    EXPECT_EQ(batches,
              (std::vector<std::vector<std::size_t>>{{0}, {1, 3}, {2}, {4}, {5, 7}, {6}}));
}

TEST(CliFleet, EachStationNamesItsOwnFiles) {
    const ParsedLine line = parsed({"snapshot", "compare", "refs/{station}.csv", "--junit",
                                    "out/{station}-{station}.xml"});
    // Returns a changed copy, so the shared line keeps its placeholders for the next station.
    // Every `{station}` is replaced, in arguments as in option values, even twice in one name.
    const ParsedLine mine = lineForStation(line, "north-7");
    EXPECT_EQ(mine.args[1], "refs/north-7.csv");
    // The line's first argument is `compare`, so the file is at index 1.
    EXPECT_EQ(mine.value("junit"), "out/north-7-north-7.xml");
    // Files every station would write over are refused; reading one file is fine.
    EXPECT_EQ(sharedOutputFile(line), "");
    // The answer is the name of the file at fault, or empty when there is none. A written file can
    // be a plain argument or an option's value, and which it is depends on the command: `ref.csv`
    // passes because restore only reads it.
    EXPECT_EQ(sharedOutputFile(parsed({"snapshot", "save", "all.csv"})), "all.csv");
    EXPECT_EQ(sharedOutputFile(parsed({"check", "c.yaml", "--junit", "r.xml"})), "r.xml");
    EXPECT_EQ(sharedOutputFile(parsed({"report", "visit"})), "visit");
    EXPECT_EQ(sharedOutputFile(parsed({"snapshot", "restore", "ref.csv"})), "");
}

TEST(CliRows, WordsChooseRowsByAddressRangeOrName) {
    const StationMap map = StationMap::build(GroupKind::Main, false);
    // Turns the chosen rows into their addresses, in the order selectRows gives them, so the cases
    // below can be written without knowing row indexes.
    const auto addresses = [&](const QStringList& words) {
        std::vector<int> out;
        const RowSelection s = selectRows(map, words);
        EXPECT_TRUE(s.ok()) << s.error.toStdString();
        for (std::size_t row : s.rows) out.push_back(map.rows[row].address);
        return out;
    };
    // Register 1 is the second half of the serial number at 0: its row.
    EXPECT_EQ(addresses({"1"}), std::vector<int>{0});
    // Numbers may be hexadecimal, and the rows come back in the map's order, not in that of the
    // words.
    EXPECT_EQ(addresses({"0x6", "0"}), (std::vector<int>{0, 6}));
    // Both ends of a range belong to it.
    EXPECT_EQ(addresses({"5-7"}), (std::vector<int>{5, 6, 7}));
    // Seven repeaters, in the station's record and in the repeaters' own group.
    const std::vector<int> repeaters = addresses({"Seriennummer Repeater ?"});
    ASSERT_EQ(repeaters.size(), 14u);
    EXPECT_EQ(repeaters.front(), 10);
    EXPECT_EQ(repeaters.back(), 1030);
    EXPECT_EQ(addresses({"Aktuelles Datum"}), std::vector<int>{7});
    // No words at all means the whole map, not an empty selection.
    EXPECT_EQ(selectRows(map, {}).rows.size(), map.size());
    // An unknown name, a range running backwards, an address one above the 16-bit maximum of 65535
    // and a negative number. Each is refused with the word quoted in the error, never silently
    // skipped, so a mistyped word cannot shrink the selection unnoticed.
    for (const QString& bad : {QStringLiteral("No such row"), QStringLiteral("7-5"),
                               QStringLiteral("65536"), QStringLiteral("-3")})
        EXPECT_NE(selectRows(map, {bad}).error.indexOf(bad), -1) << bad.toStdString();
}

} // namespace
