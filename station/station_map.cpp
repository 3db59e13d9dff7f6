/*
 * Builds the row list of a grid from the register tables and picks rows from it by the words of a
 * command line. Rows and names are parallel vectors, and a selection is a list of indices into
 * both, so a selection is valid only for the map it was made from. selectRows tries each word as
 * an address, then as a range, then as a wildcard pattern and last as an exact name.
 */
#include "station/station_map.h"

#include "regmap/grid_rows.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace tarvolin {

StationMap StationMap::build(GroupKind grid, bool klp4) {
    StationMap map;
    map.grid = grid;
    const std::vector<GroupDef> groups =
        grid == GroupKind::Main
            ? mainGroupsFor(klp4)
            : std::vector<GroupDef>(std::begin(virtualGroups), std::end(virtualGroups));
    const std::size_t capacity = grid == GroupKind::Main ? kData1RowCapacity : kVirtualRowCapacity;
    const std::vector<MapRow> rows = expandGroups(groups, grid, fieldTable, capacity);
    map.rows.reserve(rows.size());
    map.names.reserve(rows.size());
    for (const MapRow& row : rows) {
        // The value stays 0 in the map; readers copy the row and fill in the copy. Row and name
        // are added together to keep their indices equal.
        map.rows.push_back(RowState{row.address, row.flags, 0});
        map.names.push_back(row.name());
    }
    return map;
}

// The maps are function-local statics, which C++ initialises once even when several threads ask at
// the same time. The KLP4 setting plays no part for the Virtual map.
const StationMap& StationMap::builtIn(GroupKind grid, bool klp4) {
    // Each made when it is first asked for: a command that reads one row builds one map.
    if (grid == GroupKind::Virtual) {
        static const StationMap virtualMap = build(GroupKind::Virtual, false);
        return virtualMap;
    }
    if (klp4) {
        static const StationMap data1Klp4 = build(GroupKind::Main, true);
        return data1Klp4;
    }
    static const StationMap data1 = build(GroupKind::Main, false);
    return data1;
}

// `grid` is left as it was when the word is unknown.
bool gridFromWord(const std::string& word, GroupKind& grid) {
    if (word == "data1") grid = GroupKind::Main;
    else if (word == "virtual") grid = GroupKind::Virtual;
    else return false;
    return true;
}

namespace {

// "20" and "0x14" both give 20.
std::optional<uint16_t> addressOf(const QString& word) {
    bool ok = false;
    const uint value = word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                           ? word.mid(2).toUInt(&ok, 16)
                           : word.toUInt(&ok, 10);
    // toUInt accepts a leading plus sign, so that is refused separately. 65535 is the highest
    // address; 65536 is no address and the word is then tried in the other forms.
    if (!ok || value > 0xFFFF || word.isEmpty() || word.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

struct AddressRange {
    uint16_t first;
    uint16_t last;
};

std::optional<AddressRange> rangeOf(const QString& word) {
    const qsizetype dash = word.indexOf(QLatin1Char('-'));
    // A dash at the very start leaves no first address, so such a word is no range.
    if (dash <= 0) return std::nullopt;
    const std::optional<uint16_t> first = addressOf(word.left(dash));
    const std::optional<uint16_t> last = addressOf(word.mid(dash + 1));
    // A hyphenated name fails here because its parts are no addresses, and so does "199-100"; the
    // caller goes on to try the word as a name.
    if (!first || !last || *last < *first) return std::nullopt;
    return AddressRange{*first, *last};
}

// A row on registers 20 and 21 is hit by the range 21-30. The last condition leaves out a row
// whose last register is numbered below its first.
bool overlaps(const RowState& row, AddressRange range) {
    return row.address <= range.last && lastRegister(row) >= range.first &&
           lastRegister(row) >= row.address;
}

} // namespace

RowSelection selectRows(const StationMap& map, const QStringList& words) {
    RowSelection selection;
    // Starts all true when there are no words, which selects the whole map. Marking rows here
    // rather than collecting indices gives map order and drops duplicates when words overlap.
    std::vector<bool> chosen(map.size(), words.isEmpty());
    for (const QString& word : words) {
        bool any = false;
        const auto choose = [&](std::size_t i) {
            chosen[i] = true;
            any = true;
        };
        // Addresses come first, so a row whose name is a plain number cannot be chosen by that
        // name.
        if (const std::optional<uint16_t> address = addressOf(word)) {
            for (std::size_t i = 0; i < map.size(); ++i)
                if (overlaps(map.rows[i], {*address, *address})) choose(i);
        } else if (const std::optional<AddressRange> range = rangeOf(word)) {
            for (std::size_t i = 0; i < map.size(); ++i)
                if (overlaps(map.rows[i], *range)) choose(i);
        } else if (word.contains(QLatin1Char('*')) || word.contains(QLatin1Char('?'))) {
            const QRegularExpression whole = rowNamePattern(word);
            for (std::size_t i = 0; i < map.size(); ++i)
                if (whole.match(map.names[i]).hasMatch()) choose(i);
        } else {
            for (std::size_t i = 0; i < map.size(); ++i)
                if (map.names[i] == word) choose(i);
        }
        // Counted per word: a word that hits only rows already chosen is no error. On an error
        // `rows` is still empty, so no partial selection gets out.
        if (!any) {
            selection.error = QStringLiteral("no row of the map is '%1'").arg(word);
            return selection;
        }
    }
    for (std::size_t i = 0; i < map.size(); ++i)
        if (chosen[i]) selection.rows.push_back(i);
    return selection;
}

// The wildcard conversion is left unanchored because anchoredPattern adds the anchors: "Temp*"
// matches "Temp 1" but not "Old Temp 1".
QRegularExpression rowNamePattern(const QString& word) {
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::wildcardToRegularExpression(
            word, QRegularExpression::UnanchoredWildcardConversion)));
}

} // namespace tarvolin
