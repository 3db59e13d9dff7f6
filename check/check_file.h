// A check file as the runner takes it: the acceptance check a technician writes after a repair,
// read from YAML (check_parse.h) into plain data. Every row is already a row of the map it
// names, every path already starts at the check file's folder and every pattern is known to
// be a valid regular expression, so running it asks nothing more of the file.
#pragma once

#include "regmap/tables.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tarvolin {

enum class StepKind : uint8_t { Read, Write, Wait, Expect, Console, Remote, Compare, Download, SetTime };

// "read", "write", "wait", "expect", "console", "remote", "compare", "download", "settime": the
// words of the file.
const char* stepKindWord(StepKind kind);
// Whether a step of the kind chooses rows of a map (read, write, expect, compare); the others
// talk to the station itself.
bool choosesRows(StepKind kind);

// Rows are indices into the map of the step's grid, in map order, each once.
using RowList = std::vector<std::size_t>;

struct ReadStep {
    RowList rows;
    bool operator==(const ReadStep&) const = default;
};

// One row, writable in the map, typed through the row's entry rule and read back.
struct WriteStep {
    std::size_t row = 0;
    QString value;
    bool operator==(const WriteStep&) const = default;
};

struct WaitStep {
    uint32_t ms = 0;
    bool operator==(const WaitStep&) const = default;
};

enum class ExpectTest : uint8_t { Equals, Range, Matches, Changed };

// Each row chosen must pass the test, on the value last read of it (read now when none was).
struct ExpectStep {
    RowList rows;
    ExpectTest test = ExpectTest::Equals;
    QString text;       // Equals: the value as the grid shows it; Matches: the pattern
    double low = 0;     // Range, inclusive
    double high = 0;
    bool changed = true; // Changed: true, the value must differ from the one read before
    bool operator==(const ExpectStep&) const = default;
};

// A line to the station's console; the reply is what comes until it stays quiet for quietMs.
struct ConsoleStep {
    QString send;
    QString expect; // a pattern over the reply's lines; empty: any reply, even none
    uint32_t quietMs = 0;
    bool operator==(const ConsoleStep&) const = default;
};

struct RemoteStep {
    int commandIndex = 0; // into kRemoteCommands (services/remote_command.h)
    bool broadcast = false;
    uint8_t deviceType = 0;
    uint32_t serialNumber = 0;
    uint8_t bytePar = 0;
    uint16_t wordPar = 0;
    QString expect; // a pattern over the response lines; empty: any response, even none
    bool operator==(const RemoteStep&) const = default;
};

// A row whose value may differ from the file's by this much and still count as the same.
struct RowTolerance {
    std::size_t row = 0;
    double tolerance = 0;
    bool operator==(const RowTolerance&) const = default;
};

struct CompareStep {
    QString file;
    // The rows compared. allRows: every row of the map the file holds a value for; otherwise
    // exactly these, and a row the file has no value for is a difference.
    bool allRows = true;
    RowList rows;
    std::vector<RowTolerance> tolerances; // in map order
    bool operator==(const CompareStep&) const = default;
};

struct DownloadStep {
    QString file;
    bool operator==(const DownloadStep&) const = default;
};

struct SetTimeStep {
    bool operator==(const SetTimeStep&) const = default;
};

using StepAction = std::variant<ReadStep, WriteStep, WaitStep, ExpectStep, ConsoleStep,
                                RemoteStep, CompareStep, DownloadStep, SetTimeStep>;

struct CheckStep {
    // The file's name for the step, or one made of what it does ("expect 20 equals 5").
    QString name;
    int line = 0; // where the step begins in the file, from 1
    GroupKind grid = GroupKind::Main;
    StepAction action;

    StepKind kind() const { return static_cast<StepKind>(action.index()); }
    bool operator==(const CheckStep&) const = default;
};

struct CheckFile {
    QString name;
    GroupKind grid = GroupKind::Main; // of the steps that do not name their own
    std::optional<int> virtualUnit;   // the unit the Virtual map is read from, when the file says
    bool stopOnFailure = false;       // a failed step or one with an error ends the run
    std::vector<CheckStep> steps;
    bool operator==(const CheckFile&) const = default;
};

} // namespace tarvolin
