// Whole-file read and an all-or-nothing replace: a reader, or a crash half-way, sees either
// the old file or the new one, never a part of each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvolin {

// nullopt when the file cannot be read (missing, no permission, a directory).
std::optional<std::string> readWholeFile(const std::string& path);

// Writes a temporary file in the same folder and renames it over path. A symbolic link is
// followed, an existing file keeps its permission bits, and a file that its owner made
// read-only stays untouched. false and no change when anything fails.
bool replaceFileAtomically(const std::string& path, std::string_view contents);

} // namespace tarvolin
