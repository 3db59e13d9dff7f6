// Reading a check file: YAML written by hand (docs/guide/check-files.md describes it), turned
// into the plain data of check_file.h or refused with the first fault found and the line it is
// on. What the file names is resolved here, against the station's maps and the file's folder,
// so that a slip shows before anything is sent to the station.
#pragma once

#include "check/check_file.h"
#include "station/station_map.h"

#include <QString>

#include <optional>
#include <string_view>

namespace tarvolin {

// A check is a page of steps; anything near this size is no check file.
inline constexpr qsizetype kCheckFileMaxBytes = 1024 * 1024;
inline constexpr std::size_t kCheckMaxSteps = 10000;

// What the file leaves to its caller.
struct CheckPlace {
    QString folder;      // where the file's relative paths start; empty: as they stand
    QString defaultName; // the check's name when the file gives none; empty: "check"
    GroupKind defaultGrid = GroupKind::Main; // the map when the file names none
};

struct CheckParse {
    std::optional<CheckFile> check;
    int line = 0;   // where the fault is, from 1; 0 for the file as a whole
    int column = 0; // from 1, where it says more than the line; 0 otherwise
    QString error;
    // "line 7: <error>", "line 3, column 12: <error>", or the error alone.
    QString message() const;
};

// The text of a check file. No exception leaves it, whatever the text.
CheckParse parseCheck(std::string_view text, const StationMap& data1,
                      const StationMap& virtualMap, const CheckPlace& place = {});

// The file at `path`: its folder is where its paths start, and its name without the extension
// the check's name when it gives none. A file that cannot be read or is too large is refused.
CheckParse readCheckFile(const QString& path, const StationMap& data1,
                         const StationMap& virtualMap,
                         GroupKind defaultGrid = GroupKind::Main);

} // namespace tarvolin
