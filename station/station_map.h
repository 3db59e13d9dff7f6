// A station's register map as a batch job sees it: the rows of the Data 1 map (sized by KLP4)
// or of the Virtual map, each with its name, in the grid's order; and which of them a command
// line's row words choose.
#pragma once

#include "regmap/row_state.h"
#include "regmap/tables.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>
#include <vector>

namespace tarvolin {

struct StationMap {
    GroupKind grid = GroupKind::Main;
    std::vector<RowState> rows; // values 0
    std::vector<QString> names;

    // The built-in map: Data 1 with the KLP4 setting's repeat counts, or the Virtual map, as
    // many rows as the window's grids hold.
    static StationMap build(GroupKind grid, bool klp4);
    // The same, made once for the whole process and shared by every station and thread.
    static const StationMap& builtIn(GroupKind grid, bool klp4);
    std::size_t size() const { return rows.size(); }
};

// "data1" or "virtual" on a command line or in a check file.
bool gridFromWord(const std::string& word, GroupKind& grid);

struct RowSelection {
    std::vector<std::size_t> rows; // rows of the map, in map order, each once
    QString error;                 // the first word that chose nothing or could not be read
    bool ok() const { return error.isEmpty(); }
};

// Each word chooses rows: a register address ("20", "0x14"; the row that starts there or
// whose value spans it), a range of addresses ("100-199": every row with a register in it),
// or a name as the grid shows it; "*" and "?" in a name match any text and any one character.
// No words: every row. A word that chooses no row is an error that names it.
RowSelection selectRows(const StationMap& map, const QStringList& words);

// A row name as the words above take it: "*" and "?" match any text and any one character, and
// the pattern matches whole names only. Used for the rows of a device's map file too.
QRegularExpression rowNamePattern(const QString& word);

} // namespace tarvolin
