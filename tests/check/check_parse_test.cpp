// Reading check files: what a technician's slips are told as (the line, the column where it
// helps, and what is wrong), and what the files that are right turn into.
#include "check/check_parse.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace tarvolin {
namespace {

// Built on first use and then kept for the whole run, so every test and the parser see the same
// map object. Expected steps hold row indices into it, and an index means nothing without the map
// it was taken from.
const StationMap& data1() {
    static const StationMap map = StationMap::build(GroupKind::Main, false);
    return map;
}
// The second map parseCheck chooses rows from. The same address can have another index here than
// in data1(), so an expected row has to be looked up in the map its step names.
const StationMap& virtualMap() {
    static const StationMap map = StationMap::build(GroupKind::Virtual, false);
    return map;
}

// The row of the map whose value starts at the address.
std::size_t rowAt(const StationMap& map, uint16_t address) {
    // Only a value's first register matches. An address in the middle of a value of several
    // registers counts as not found.
    for (std::size_t i = 0; i < map.size(); ++i)
        if (map.rows[i].address == address) return i;
    // A function that returns a value cannot use the ASSERT macros, so the miss is recorded as a
    // failure and index 0 is handed back. The test goes on, but has failed already.
    ADD_FAILURE() << "no row at " << address;
    return 0;
}

// The rows whose names match, in map order.
RowList rowsNamed(const StationMap& map, const QString& prefix) {
    // Does by hand what a pattern such as "Firmware*" asks of the parser, so the expected rows
    // don't come from the code under test. Relies on names and rows sharing their indices.
    RowList rows;
    for (std::size_t i = 0; i < map.size(); ++i)
        if (map.names[i].startsWith(prefix)) rows.push_back(i);
    return rows;
}

// With no place given there is no folder, default name or default map from the caller, as if the
// text came from nowhere in particular.
CheckParse parse(const std::string& text, const CheckPlace& place = {}) {
    return parseCheck(text, data1(), virtualMap(), place);
}

// Each case is one broken file, the line the error must name and a piece of its text. To add a
// slip, count lines from 1 at the start of the string, with each \n beginning the next.
TEST(CheckParse, BadFilesSayWhereAndWhat) {
    struct Case {
        // A std::string, not a plain literal, because the case of the overlong console line is put
        // together at run time from 300 characters.
        std::string text;
        // 0 means that no single line is to blame, as for an empty file or one of comments only. A
        // missing key is told of the line its surroundings start on: "name: x" without steps gives
        // 1.
        int line;
        const char* fragment;
    } cases[] = {
        // YAML itself.
        {"name: x\nsteps:\n\t- wait: 1s\n", 3, "a tab in the indentation"},
        {"name: x\nsteps:\n  - expect:\n      row: 3\n\t    equals: 1\n", 5, "a tab in the indentation"},
        {"name: \"a\\q\"\nsteps: [wait: 1s]\n", 1, "unknown escape character"},
        // Found only where the file ends: said of its last line.
        {"steps:\n  - read: [0, 3\n  - wait: 1s\n", 3, "end of sequence flow not found"},
        // The check as a whole.
        {"", 0, "holds no check"},
        {"# a comment and nothing else\n", 0, "holds no check"},
        {"- read: 0\n", 1, "a check file is keys"},
        {"name: x\nnmae: y\nsteps: [settime]\n", 2, "unknown key 'nmae' in the check"},
        {"name: x\n", 1, "has no steps"},
        {"name: x\nsteps: []\n", 2, "the list of steps is empty"},
        {"name: x\nsteps: wait\n", 2, "steps is a list of steps"},
        {"name: [a]\nsteps: [settime]\n", 1, "name needs a text, not a list"},
        {"map: data2\nsteps: [settime]\n", 1, "map is data1 or virtual, not 'data2'"},
        {"virtual-unit: 300\nsteps: [settime]\n", 1, "whole number from 1 to 247, not '300'"},
        {"stop-on-failure: maybe\nsteps: [settime]\n", 1, "true or false, not 'maybe'"},
        {"name: x\nname: y\nsteps: [settime]\n", 2, "name is given twice"},
        {"name: \xff\nsteps: [settime]\n", 1, "not UTF-8"},
        // Steps.
        {"steps:\n  - read: 0\n  - reed: 0\n", 3, "unknown step 'reed'"},
        {"steps:\n  - settime\n  - console\n", 3, "console needs more"},
        // Nothing written where something belongs: said of that line, not of the next token's.
        {"steps:\n  -\n  # the clock\n  - settime\n", 2, "a step is keys such as 'read: …'"},
        {"steps:\n  - settime\n  - \n", 3, "not nothing"},
        {"steps:\n  - wait:\n\n  - settime\n", 2, "wait needs a duration such as 500ms"},
        {"steps:\n  - [read, 0]\n", 2, "a step is keys"},
        {"steps:\n  - name: nothing to do\n", 2, "it needs one of read, write, wait"},
        {"steps:\n  - read: 0\n    wait: 1s\n", 3, "read and wait are two steps"},
        {"steps:\n  - wait: 1s\n    map: virtual\n", 3, "wait chooses no rows: map does not apply"},
        {"steps:\n  - read: 0\n    map: both\n", 3, "map is data1 or virtual, not 'both'"},
        {"steps:\n  - wait: 500\n", 2, "wait needs a duration such as 500ms"},
        {"steps:\n  - wait: 5 sec\n", 2, "not '5 sec'"},
        {"steps:\n  - wait: 2d\n", 2, "wait needs a duration"},
        {"steps:\n  - wait: [1s]\n", 2, "not a list"},
        {"steps:\n  - read: {row: 0}\n", 2, "read needs a row or a list of rows"},
        {"steps:\n  - read:\n      - 0\n      - 3\n      - Nichts\n", 5,
         "no row of the map is 'Nichts' in the Data 1 map"},
        {"steps:\n  - read: 65000-65010\n", 2, "no row of the map is '65000-65010'"},
        {"steps:\n  - read: 0\n    map: virtual\n", 2, "in the Virtual map"},
        {"steps:\n  - write: {row: 0, value: 1}\n", 2, "row 0 Seriennummer Empfangsstation is not writable"},
        {"steps:\n  - write: {row: 80-84, value: 1}\n", 2, "write goes to one row; 80-84 chooses 5"},
        {"steps:\n  - write: {row: 84}\n", 2, "write needs row and value"},
        {"steps:\n  - write:\n      row: 84\n      vlaue: 1\n", 4, "unknown key 'vlaue' in write: it takes row, value"},
        {"steps:\n  - expect: {row: 3}\n", 2, "expect needs one of equals, range, matches, changed"},
        {"steps:\n  - expect:\n      row: 3\n      equals: 1\n      range: [0, 2]\n", 5,
         "expect tests one thing: equals and range are two"},
        {"steps:\n  - expect: {equals: 1}\n", 2, "expect needs a row"},
        {"steps:\n  - expect: {row: 3, range: [5]}\n", 2, "range needs two numbers"},
        {"steps:\n  - expect: {row: 3, range: [low, 5]}\n", 2, "range needs a number such as 12 or 0.5, not 'low'"},
        {"steps:\n  - expect: {row: 3, range: [5, 1]}\n", 2, "5 is above 1"},
        {"steps:\n  - expect: {row: 3, matches: \"(V1\"}\n", 2, "'(V1' is no regular expression"},
        {"steps:\n  - expect: {row: 3, changed: perhaps}\n", 2, "changed is true or false"},
        {"steps:\n  - expect: {row: 3, equals: {a: 1}}\n", 2, "equals needs a text, not keys"},
        {"steps:\n  - console: {expect: x}\n", 2, "console needs the line to send"},
        {"steps:\n  - console: \"  \"\n", 2, "the line to send is empty"},
        {"steps:\n  - console: {send: ver, expect: \"[\"}\n", 2, "is no regular expression"},
        {"steps:\n  - console: {send: ver, wait: soon}\n", 2, "wait needs a duration"},
        {"steps:\n  - console: " + std::string(300, 'x') + "\n", 2, "longer than one record"},
        {"steps:\n  - remote: {command: FOO, type: 3, serial: 1}\n", 2, "unknown remote command 'FOO'"},
        {"steps:\n  - remote: {command: INF, type: 3}\n", 2, "the device's type and serial"},
        {"steps:\n  - remote:\n      command: INF\n      broadcast: true\n      serial: 5\n", 5,
         "broadcast goes to every device"},
        {"steps:\n  - remote: {command: INF, type: 16, serial: 1}\n", 2, "type needs a whole number from 0 to 15"},
        {"steps:\n  - remote: {command: INF, type: 3, serial: 1, byte: 0x100}\n", 2, "from 0 to 255, not '0x100'"},
        {"steps:\n  - compare: {rows: 0}\n", 2, "compare needs the snapshot file"},
        {"steps:\n  - compare: {file: a.csv, tolerance: -1}\n", 2, "a tolerance is not below 0"},
        {"steps:\n  - compare:\n      file: a.csv\n      tolerance:\n        Nichts*: 1\n", 5,
         "no row of the map is 'Nichts*'"},
        {"steps:\n  - compare: {file: a.csv, tolerance: {3: much}}\n", 2, "the tolerance of 3 needs a number"},
        {"steps:\n  - download: {file: [a]}\n", 2, "file needs a text, not a list"},
        {"steps:\n  - settime: now\n", 2, "settime takes nothing"},
    };
    for (const Case& c : cases) {
        const CheckParse result = parse(c.text);
        // EXPECT and not ASSERT, so one wrong case does not hide the ones after it. No case
        // dereferences the check, which must be empty here.
        EXPECT_FALSE(result.check) << c.text;
        EXPECT_EQ(result.line, c.line) << c.text << "\n" << result.message().toStdString();
        // Looks in the bare error, not in message(), which puts the line in front. The fragments
        // are read as UTF-8 because one of them holds an ellipsis character.
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.fragment)))
            << c.text << "\n" << result.message().toStdString();
    }
}

TEST(CheckParse, TheMessageCarriesLineAndColumn) {
    const CheckParse syntax = parse("name: \"a\\q\"\nsteps: [settime]\n");
    // yaml-cpp finds the escape where the quoted text ends.
    EXPECT_EQ(syntax.column, 11);
    // Columns count from 1: in name: "a\q" the opening quote is column 7, the backslash 9 and the
    // closing quote 11. The prefix "YAML:" marks an error of the syntax itself, which the next
    // message, about a step's content, does not have.
    EXPECT_TRUE(syntax.message().startsWith("line 1, column 11: YAML:")) << syntax.message().toStdString();
    const CheckParse step = parse("steps:\n  - expect: {row: 3}\n");
    // Column 5 is the e of expect, after two blanks, the dash and another blank. The place told is
    // the step's key, not the dash at column 3 or the braces after it.
    EXPECT_EQ(step.message(), "line 2, column 5: expect needs one of equals, range, matches, changed");
    // One byte more than is allowed. The text is a single long comment, so without the size check
    // the answer would be that the file holds no check, and the test would notice.
    const CheckParse whole = parse(std::string(std::size_t(kCheckFileMaxBytes) + 1, '#'));
    EXPECT_EQ(whole.line, 0);
    EXPECT_TRUE(whole.message().startsWith("the file is larger than")) << whole.message().toStdString();
}

TEST(CheckParse, AFileThatCannotBeReadIsRefused) {
    // A file that cannot be opened comes back as a CheckParse without a check, like any other
    // error, and the message names the path as the caller gave it.
    const CheckParse missing =
        readCheckFile(QStringLiteral("/nonexistent/check.yaml"), data1(), virtualMap());
    EXPECT_FALSE(missing.check);
    EXPECT_TRUE(missing.error.startsWith("cannot read /nonexistent/check.yaml")) << missing.error.toStdString();
}

TEST(CheckParse, EveryKindOfStepInItsLongForm) {
    const std::string text = R"(name: Acceptance after repair
map: data1
virtual-unit: 3
stop-on-failure: yes
steps:
  - read: [0, 20-25, "Firmware*"]
    name: identity
  - write: {row: 84, value: "5"}
  - wait: 1.5s
  - expect: {row: 84, equals: "5"}
  - expect: {row: 0x54, range: [0, 10.5]}
  - expect: {row: "Firmwareversion Empfangsstation", matches: "^3\\."}
  - expect: {row: 6, changed: false}
  - console: {send: ver, expect: "^Firmware", wait: 2s}
  - remote: {command: inf, type: 3, serial: 0x30D65, byte: 0x41, word: 7, expect: "pt:7 "}
  - remote: {command: VER, broadcast: true}
  - compare: {file: reference.csv, rows: [0-5, 84], tolerance: {84: 1, "Firmware*": 0.5}}
  - download: {file: /srv/firmware.bin}
  - settime: {}
)";
    CheckPlace place;
    // Relative files are looked for in this folder: reference.csv becomes /checks/reference.csv,
    // while /srv/firmware.bin is absolute and stays as it is.
    place.folder = QStringLiteral("/checks");
    const CheckParse result = parse(text, place);
    ASSERT_TRUE(result.check) << result.message().toStdString();
    const CheckFile& check = *result.check;
    EXPECT_EQ(check.name, "Acceptance after repair");
    EXPECT_EQ(check.grid, GroupKind::Main);
    EXPECT_EQ(check.virtualUnit, 3);
    EXPECT_TRUE(check.stopOnFailure);

    const StationMap& m = data1();
    // The rows that [0, 20-25, "Firmware*"] must choose, gathered one entry after the other.
    RowList identity = {rowAt(m, 0)};
    // A range takes every row that overlaps it, not only those starting in it. A value in
    // registers 19 and 20 belongs to 20-25, and so does one in 25 and 26.
    for (std::size_t i = 0; i < m.size(); ++i)
        if (m.rows[i].address <= 25 && lastRegister(m.rows[i]) >= 20) identity.push_back(i);
    for (std::size_t i : rowsNamed(m, QStringLiteral("Firmware"))) identity.push_back(i);
    // The parser is to give each row once and in map order, however the entries overlap or are
    // ordered. std::unique drops only equal neighbours, so the sort must come first.
    std::sort(identity.begin(), identity.end());
    identity.erase(std::unique(identity.begin(), identity.end()), identity.end());
    // Also the row of the step that writes 0x54, since 5 * 16 + 4 = 84.
    const std::size_t relais = rowAt(m, 84);
    const std::size_t firmware = rowAt(m, 3);

    // The fields go in the order rows, test, text, lower bound, upper bound, changed. A test sets
    // only those it uses, and the rest must equal the defaults for the comparison to hold.
    ExpectStep equals{{relais}, ExpectTest::Equals, "5"};
    ExpectStep range{{relais}, ExpectTest::Range, {}, 0, 10.5};
    ExpectStep matches{{firmware}, ExpectTest::Matches, "^3\\."};
    ExpectStep unchanged{{rowAt(m, 6)}, ExpectTest::Changed, {}, 0, 0, false};
    // The flag after the file says that all rows are compared. It is false here because the step
    // lists its rows, which then stand in the third field.
    CompareStep compare{"/checks/reference.csv", false, {}, {}};
    // The upper bound is enough for 0-5, as no address lies below 0.
    for (std::size_t i = 0; i < m.size(); ++i)
        if (m.rows[i].address <= 5 || m.rows[i].address == 84) compare.rows.push_back(i);
    // The tolerances are looked up in the whole map, not just among the rows compared. The file
    // names 84 before "Firmware*", but the result is expected in row order, hence the sort below.
    for (std::size_t i : rowsNamed(m, QStringLiteral("Firmware"))) compare.tolerances.push_back({i, 0.5});
    compare.tolerances.push_back({relais, 1});
    std::sort(compare.tolerances.begin(), compare.tolerances.end(),
              [](const RowTolerance& a, const RowTolerance& b) { return a.row < b.row; });

    // Each entry is name, line, map and action. A step without a name gets one from its own text,
    // so the row stays 0x54 as written although it is row 84. The remote command is the exception:
    // inf becomes INF, and serial 0x30D65 is 200037, shown with nine digits after the type as
    // 3.000200037. Durations are kept in milliseconds, 1.5s as 1500. A broadcast leaves type and
    // serial at 0.
    const std::vector<CheckStep> expected = {
        {"identity", 6, GroupKind::Main, ReadStep{identity}},
        {"write 84 = 5", 8, GroupKind::Main, WriteStep{relais, "5"}},
        {"wait 1.5s", 9, GroupKind::Main, WaitStep{1500}},
        {"expect 84 equals 5", 10, GroupKind::Main, equals},
        {"expect 0x54 in 0 to 10.5", 11, GroupKind::Main, range},
        {"expect Firmwareversion Empfangsstation matches ^3\\.", 12, GroupKind::Main, matches},
        {"expect 6 unchanged", 13, GroupKind::Main, unchanged},
        {"console ver", 14, GroupKind::Main, ConsoleStep{"ver", "^Firmware", 2000}},
        {"remote INF 3.000200037", 15, GroupKind::Main,
         RemoteStep{0, false, 3, 0x30D65, 0x41, 7, "pt:7 "}},
        {"remote VER every device", 16, GroupKind::Main, RemoteStep{5, true, 0, 0, 0, 0, {}}},
        {"compare reference.csv", 17, GroupKind::Main, compare},
        {"download /srv/firmware.bin", 18, GroupKind::Main, DownloadStep{"/srv/firmware.bin"}},
        {"settime", 19, GroupKind::Main, SetTimeStep{}},
    };
    // Stops the test when the counts differ, since the loop indexes both lists by the expected
    // size.
    ASSERT_EQ(check.steps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Name and line are compared on their own first because gtest prints both values for them.
        // The comparison of the whole step only tells that something differs.
        EXPECT_EQ(check.steps[i].name, expected[i].name) << i;
        EXPECT_EQ(check.steps[i].line, expected[i].line) << i;
        EXPECT_TRUE(check.steps[i] == expected[i]) << i << " " << expected[i].name.toStdString();
    }
}

TEST(CheckParse, ShortFormsDefaultsAndMaps) {
    struct Case {
        std::string text;
        CheckPlace place;
        CheckFile expected;
    };
    CheckPlace inFolder;
    inFolder.folder = QStringLiteral("/work/checks");
    // Stands in for a missing name: key. Without either, as in the last case, the check is called
    // "check".
    inFolder.defaultName = QStringLiteral("after-repair");
    CheckPlace virtualDefault;
    // The weakest choice of map: the file's map: key goes before it, and a step's own map: before
    // both.
    virtualDefault.defaultGrid = GroupKind::Virtual;
    const StationMap& v = virtualMap();
    const StationMap& m = data1();
    // A single number as tolerance becomes one entry for every row of the step's map. As no rows
    // are named, the flag is true and the list of rows stays empty.
    CompareStep everyVirtualRow{"ref.csv", true, {}, {}};
    for (std::size_t i = 0; i < v.size(); ++i) everyVirtualRow.tolerances.push_back({i, 0.25});

    // What is left out gets its default: no virtual unit, no stop on failure, 1500 ms for a
    // console's wait. An empty name counts as none, so the step is called "wait 2min". settime may
    // stand alone or with a colon and nothing after it. It chooses no rows, and its map stays Main
    // even in a file whose map is virtual.
    const Case cases[] = {
        {"steps:\n  - settime\n  - console: ver\n  - compare: ref.csv\n  - download: fw/a.rpf\n"
         "  - wait: 2min\n    name: \"\"\n",
         inFolder,
         {"after-repair", GroupKind::Main, std::nullopt, false,
          {{"settime", 2, GroupKind::Main, SetTimeStep{}},
           {"console ver", 3, GroupKind::Main, ConsoleStep{"ver", {}, 1500}},
           {"compare ref.csv", 4, GroupKind::Main, CompareStep{"/work/checks/ref.csv", true, {}, {}}},
           {"download fw/a.rpf", 5, GroupKind::Main, DownloadStep{"/work/checks/fw/a.rpf"}},
           {"wait 2min", 6, GroupKind::Main, WaitStep{120000}}}}},
        // The file's map is the steps' default; a step names its own.
        {"name: Module\nmap: virtual\nsteps:\n  - read: 3000\n  - read: 3000\n    map: data1\n"
         "  - settime:\n",
         {},
         {"Module", GroupKind::Virtual, std::nullopt, false,
          {{"read 3000", 4, GroupKind::Virtual, ReadStep{{rowAt(v, 3000)}}},
           {"read 3000", 5, GroupKind::Main, ReadStep{{rowAt(m, 3000)}}},
           {"settime", 7, GroupKind::Main, SetTimeStep{}}}}},
        // The caller's map when the file names none; a tolerance for every row.
        {"steps:\n- compare: {file: ref.csv, tolerance: 0.25}\n- expect: {row: 3008, changed: true}\n",
         virtualDefault,
         {"check", GroupKind::Virtual, std::nullopt, false,
          {{"compare ref.csv", 2, GroupKind::Virtual, everyVirtualRow},
           {"expect 3008 changed", 3, GroupKind::Virtual,
            ExpectStep{{rowAt(v, 3008)}, ExpectTest::Changed, {}, 0, 0, true}}}}},
    };
    for (const Case& c : cases) {
        const CheckFile& expected = c.expected;
        const CheckParse result = parse(c.text, c.place);
        // The check is dereferenced right below, so a failed parse has to end the test here.
        ASSERT_TRUE(result.check) << c.text << "\n" << result.message().toStdString();
        EXPECT_TRUE(*result.check == expected) << c.text;
        // The step counts were not asserted, so the loop stops at the shorter list. It prints the
        // names that differ, which the comparison above cannot.
        for (std::size_t i = 0; i < result.check->steps.size() && i < expected.steps.size(); ++i)
            EXPECT_EQ(result.check->steps[i].name, expected.steps[i].name);
    }
}

// Here readCheckFile itself makes the place from the path: the file's name without .yaml becomes
// the check's name, and its folder the start of relative paths.
TEST(CheckParse, AFileReadFromDiskStartsItsPathsInItsFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("after-repair.yaml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("steps:\n  - compare: reference.csv\n");
    // Writes out what QFile still buffers. Without it the parser could find an empty file.
    file.close();
    // The last argument is the map used when the file names none, as this one does.
    const CheckParse result = readCheckFile(path, data1(), virtualMap(), GroupKind::Virtual);
    ASSERT_TRUE(result.check) << result.message().toStdString();
    EXPECT_EQ(result.check->name, "after-repair");
    EXPECT_EQ(result.check->grid, GroupKind::Virtual);
    // at() and std::get throw if the step is missing or of another kind, which gtest reports as a
    // failure of this test.
    const auto& compare = std::get<CompareStep>(result.check->steps.at(0).action);
    EXPECT_EQ(compare.file, QDir(dir.path()).filePath(QStringLiteral("reference.csv")));
}

} // namespace
} // namespace tarvolin
