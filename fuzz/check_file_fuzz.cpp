// A check file as a technician's editor, a copy from an e-mail or a damaged disk may leave it:
// read it against the station's maps. Nothing may escape the reader; a refused file must say
// why and name a line of the file (or none); an accepted one must hold steps whose rows are rows
// of their map, whose lines are lines of the file and whose patterns compile, and reading the
// same text again must give the same check.
//
// Input: the file's bytes.
#include "check/check_parse.h"
#include "fuzz_input.h"

#include <QRegularExpression>

#include <string_view>
#include <variant>

using namespace tarvolin;
using tarvolin::fuzz::require;

namespace {

const StationMap& mapOf(GroupKind grid) {
    static const StationMap data1 = StationMap::build(GroupKind::Main, false);
    static const StationMap virtualMap = StationMap::build(GroupKind::Virtual, false);
    return grid == GroupKind::Main ? data1 : virtualMap;
}

bool rowsInMap(const RowList& rows, GroupKind grid) {
    for (std::size_t row : rows)
        if (row >= mapOf(grid).size()) return false;
    return true;
}

bool compiles(const QString& pattern) {
    return pattern.isEmpty() || QRegularExpression(pattern).isValid();
}

// Every row of the step is a row of its map, every pattern compiles.
bool stepHolds(const CheckStep& step) {
    const GroupKind grid = step.grid;
    if (const auto* read = std::get_if<ReadStep>(&step.action))
        return !read->rows.empty() && rowsInMap(read->rows, grid);
    if (const auto* write = std::get_if<WriteStep>(&step.action))
        return write->row < mapOf(grid).size() && isWritable(mapOf(grid).rows[write->row]);
    if (const auto* expect = std::get_if<ExpectStep>(&step.action))
        return !expect->rows.empty() && rowsInMap(expect->rows, grid) &&
               (expect->test != ExpectTest::Matches || compiles(expect->text)) &&
               expect->low <= expect->high;
    if (const auto* console = std::get_if<ConsoleStep>(&step.action))
        return !console->send.trimmed().isEmpty() && compiles(console->expect);
    if (const auto* remote = std::get_if<RemoteStep>(&step.action))
        return remote->commandIndex >= 0 && compiles(remote->expect);
    if (const auto* compare = std::get_if<CompareStep>(&step.action)) {
        for (const RowTolerance& t : compare->tolerances)
            if (t.row >= mapOf(grid).size() || !(t.tolerance >= 0)) return false;
        return !compare->file.isEmpty() && rowsInMap(compare->rows, grid);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    const CheckParse parsed = parseCheck(text, mapOf(GroupKind::Main), mapOf(GroupKind::Virtual));
    if (!parsed.check) {
        require(!parsed.error.isEmpty(), "a refused file says why");
        require(parsed.line >= 0 && parsed.line <= lines, "a refused file names one of its lines");
        return 0;
    }
    const CheckFile& check = *parsed.check;
    require(!check.steps.empty() && check.steps.size() <= kCheckMaxSteps,
            "an accepted check has steps");
    for (const CheckStep& step : check.steps) {
        require(step.line >= 1 && step.line <= lines, "a step begins on a line of the file");
        require(!step.name.isEmpty(), "a step has a name");
        require(stepHolds(step), "a step's rows are rows of its map and its patterns compile");
    }
    const CheckParse again = parseCheck(text, mapOf(GroupKind::Main), mapOf(GroupKind::Virtual));
    require(again.check && *again.check == check, "the same text reads as the same check");
    return 0;
}
