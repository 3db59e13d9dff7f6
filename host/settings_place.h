// Where the settings file is kept. The program keeps it beside the executable; an installed
// program (in /usr/bin, say) may not write there, and keeps it in the user's configuration
// folder instead: $XDG_CONFIG_HOME/tarvolin/tarvolin.ini, by default ~/.config/tarvolin/.
#pragma once

#include <string>

namespace tarvolin {

struct SettingsPlace {
    std::string path;        // empty: the settings are not kept
    bool makeFolder = false; // the folders up to the file are made (mode 0700) when it is written
};

// What the choice depends on: found on the file system by probeSettingsFacts, or given by a
// test.
struct SettingsFacts {
    // The file beside the executable (iniPathForExecutable); empty when the executable's path
    // is not known.
    std::string besidePath;
    // That file exists, is a regular file (or a link to one) and this process may write it.
    bool besideWritable = false;
    // This process may make files in the executable's folder, and the folder is not the one
    // the program was built to be installed to.
    bool folderWritable = false;
    std::string configHome; // $XDG_CONFIG_HOME; used only when it is an absolute path
    std::string home;       // $HOME, else the user's home folder; used only when absolute
};

// The rule, without looking at anything:
//   1. beside the executable when a writable file is there, or when the folder is writable
//      (the build tree and copies of the program kept in a folder of their own);
//   2. else $XDG_CONFIG_HOME/tarvolin/tarvolin.ini, or $HOME/.config/tarvolin/tarvolin.ini
//      when XDG_CONFIG_HOME is unset, empty or relative; its folders are made when it is
//      written;
//   3. else (no usable home either) beside the executable, where writing will fail silently.
SettingsPlace chooseSettingsPlace(const SettingsFacts& facts);

// Finds the facts for the executable at exePath. installBinDir is the folder the program is
// installed to (a program found there counts as installed, whoever runs it: root may write to
// /usr/bin, but a package's folder is no place for a user's settings); empty for none.
SettingsFacts probeSettingsFacts(const std::string& exePath, const std::string& installBinDir,
                                 const std::string& configHome, const std::string& home);

// The place for this process: /proc/self/exe, the installation's bin folder compiled in,
// $XDG_CONFIG_HOME and $HOME (the password entry's home folder when HOME is unset).
SettingsPlace settingsPlaceForThisProgram();

// The place the window keeps its settings in, for a program of the same installation beside
// it (the command line reads the window's line when none is given): the rule above for the
// window's executable, `tarvolin` in this program's folder.
SettingsPlace windowSettingsPlace();

// Makes the missing folders above filePath, each with mode 0700 (under the umask). true when
// the file's folder exists afterwards.
bool makeParentFolders(const std::string& filePath);

} // namespace tarvolin
