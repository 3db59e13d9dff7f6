// What several commands share: the map a command line names, its rows, and turning results
// into exit statuses.
#pragma once

#include "cli/command_context.h"
#include "regmap/tables.h"
#include "snapshot/snapshot.h"
#include "station/station_map.h"
#include "comm/link.h"
#include "station/station_session.h"

#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace tarvolin::cli::commands {

// --map: data1 unless given; nothing with `error` set for another word.
std::optional<GroupKind> mapOption(const ParsedLine& line, std::string& error);

QStringList qWords(const std::vector<std::string>& words);

// ok when every row was read; the device's error when one was not (a cancel is the caller's).
ExitCode readExit(const std::vector<SnapshotRow>& rows);
ExitCode readExit(const std::vector<int>& results);

// The bar of a read in blocks; nothing for a single block.
StationSession::Progress barFor(CommandContext& context, const std::string& label);

} // namespace tarvolin::cli::commands
