// Whole-file read and an all-or-nothing replace: a reader, or a crash half-way, sees either
// the old file or the new one, never a part of each. Where the folder does not allow that
// (no temporary file can be made in it), an existing file is written in place instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tarvolin {

// nullopt when the file cannot be read (missing, no permission, a directory).
std::optional<std::string> readWholeFile(const std::string& path);

// Writes a temporary file in the same folder and renames it over path. A symbolic link is
// followed, an existing file keeps its permission bits, its owner and its group, and a file
// that its owner made read-only stays untouched. When no temporary file can be made beside an
// existing, writable file (a folder the user may not write to: the program installed in a
// read-only folder with a writable settings file in it), or the new file could not be given
// the old one's owner, the file is written in place (writeFileInPlace). A new file needs a
// writable folder. false when the contents could not be written.
bool replaceFileAtomically(const std::string& path, std::string_view contents);

// Overwrites the existing regular file at path (a symbolic link is followed): truncated,
// written and synced, so it stays the same file with its owner, group, mode and hard links.
// Not all-or-nothing: a crash or a full disk half-way leaves a part of the new contents.
// false when the file cannot be opened for writing or a write fails.
bool writeFileInPlace(const std::string& path, std::string_view contents);

// For tests: the step of replaceFileAtomically that creates the temporary file beside
// target with the given mode, so that a test run as root (whom permission bits do not stop)
// can stand in for a folder where none can be made. Returns an open descriptor and the file's
// name in tempPath, or -1 with errno set.
using TempFileMaker = int (*)(const std::string& target, mode_t mode, std::string& tempPath);
bool replaceFileAtomically(const std::string& path, std::string_view contents,
                           TempFileMaker makeTemp);

} // namespace tarvolin
