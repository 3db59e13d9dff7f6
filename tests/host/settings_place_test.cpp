// Where the settings file is kept: the rule alone, then the rule over real folders.
#include "host/atomic_file.h"
#include "host/settings_place.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvolin {
namespace {

// The cases expect this path back unchanged whenever the rule settles on the file beside the
// program.
constexpr const char* beside = "/opt/t/tarvolin.ini";

// The facts stand in this order: the path beside the program, whether a file there is writable,
// whether the folder is writable, XDG_CONFIG_HOME, and the home folder. The expected place is a
// path and whether its folder has to be made. A folder given as "/home/u/" must not lead to a
// double slash, and "home/u" is no usable home because it is relative.
TEST(SettingsPlace, RuleOverTheFacts) {
    const struct {
        const char* what;
        SettingsFacts facts;
        SettingsPlace expected;
    } cases[] = {
        {"a writable file beside wins over a read-only folder",
         {beside, true, false, "/x", "/home/u"},
         {beside, false}},
        {"a writable folder without a file: beside (build tree, portable copy)",
         {beside, false, true, "/x", "/home/u"},
         {beside, false}},
        {"installed: XDG_CONFIG_HOME",
         {beside, false, false, "/x/conf", "/home/u"},
         {"/x/conf/tarvolin/tarvolin.ini", true}},
        {"XDG_CONFIG_HOME with a trailing slash",
         {beside, false, false, "/x/conf/", "/home/u"},
         {"/x/conf/tarvolin/tarvolin.ini", true}},
        {"XDG_CONFIG_HOME unset: ~/.config",
         {beside, false, false, "", "/home/u"},
         {"/home/u/.config/tarvolin/tarvolin.ini", true}},
        {"a relative XDG_CONFIG_HOME is ignored",
         {beside, false, false, "conf", "/home/u/"},
         {"/home/u/.config/tarvolin/tarvolin.ini", true}},
        {"no usable home either: beside, where writing fails",
         {beside, false, false, "", "home/u"},
         {beside, false}},
        {"the executable unknown: the configuration folder",
         {"", false, true, "", "/root"},
         {"/root/.config/tarvolin/tarvolin.ini", true}},
        {"nothing known: no settings kept", {"", false, false, "", ""}, {"", false}},
    };
    for (const auto& c : cases) {
        const SettingsPlace place = chooseSettingsPlace(c.facts);
        EXPECT_EQ(place.path, c.expected.path) << c.what;
        EXPECT_EQ(place.makeFolder, c.expected.makeFolder) << c.what;
    }
}

// Each case lays out one folder with the executable in it and maybe a settings file beside.
class SettingsPlaceOnDisk : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test lays out files under an
    // invalid folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Runs while dir still exists, since members are destroyed only after TearDown, and also after
    // a skipped test or a failed assertion.
    void TearDown() override {
        // Read-only folders must be writable again for the temporary folder to go.
        for (const std::string& f : readOnly) ::chmod(f.c_str(), 0755);
    }

    // Turns a name into a path inside the temporary folder; the file or folder need not exist yet.
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // Makes folder/tarvolin (and folder/tarvolin.ini with the given mode, 0 for none).
    std::string layOut(const std::string& folder, mode_t iniMode) {
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // stand in a function that returns a string.
        EXPECT_TRUE(QDir().mkpath(QString::fromStdString(path(folder))));
        const std::string exe = path(folder + "/tarvolin");
        EXPECT_TRUE(replaceFileAtomically(exe, "#!/bin/false\n"));
        if (iniMode != 0) {
            const std::string ini = path(folder + "/tarvolin.ini");
            EXPECT_TRUE(replaceFileAtomically(ini, "[Config]\n"));
            // The mode is set after the content is written, so the umask has no say in it and 0444
            // does not hinder the writing.
            EXPECT_EQ(::chmod(ini.c_str(), iniMode), 0);
        }
        return exe;
    }
    // Call this after layOut: once the folder is 0555, an ordinary user can create nothing in it.
    // The folder is noted for TearDown only when its mode was really changed.
    void makeReadOnly(const std::string& folder) {
        ASSERT_EQ(::chmod(path(folder).c_str(), 0555), 0);
        readOnly.push_back(path(folder));
    }
    // Probes the real folders and applies the rule to what was found. The xdg and home paths lie
    // inside the temporary folder, so the user's own configuration does not affect the outcome.
    SettingsPlace placeFor(const std::string& exe, const std::string& installBinDir) const {
        return chooseSettingsPlace(
            probeSettingsFacts(exe, installBinDir, path("xdg"), path("home")));
    }

    QTemporaryDir dir;
    std::vector<std::string> readOnly;
};

TEST_F(SettingsPlaceOnDisk, PortableAndBuildTreeKeepTheFileBesideTheProgram) {
    // No settings file exists here, so the writable folder alone must decide, and it differs from
    // the installation folder "bin".
    const std::string plain = layOut("portable", 0);
    EXPECT_EQ(placeFor(plain, path("bin")).path, path("portable/tarvolin.ini"));
    const std::string withFile = layOut("portable-with-file", 0644);
    EXPECT_EQ(placeFor(withFile, path("bin")).path, path("portable-with-file/tarvolin.ini"));
    EXPECT_FALSE(placeFor(withFile, path("bin")).makeFolder);
    // No installation folder known: any writable folder is the program's own.
    EXPECT_EQ(placeFor(plain, "").path, path("portable/tarvolin.ini"));
}

// The "bin" folder is writable for the user running the test, yet the settings go elsewhere: being
// the installation folder outweighs being writable.
TEST_F(SettingsPlaceOnDisk, InstalledProgramUsesTheConfigurationFolderUnlessAFileIsBesideIt) {
    const std::string exe = layOut("bin", 0);
    const SettingsPlace place = placeFor(exe, path("bin"));
    EXPECT_EQ(place.path, path("xdg/tarvolin/tarvolin.ini"));
    EXPECT_TRUE(place.makeFolder);
    // The installation folder named through a symbolic link is the same folder.
    ASSERT_EQ(::symlink(path("bin").c_str(), path("bin-link").c_str()), 0);
    // As text "bin-link" and "bin" differ, so comparing the strings alone would take the installed
    // program for a portable copy.
    EXPECT_EQ(placeFor(exe, path("bin-link")).path, path("xdg/tarvolin/tarvolin.ini"));
    // Without XDG_CONFIG_HOME: the home folder's .config.
    EXPECT_EQ(chooseSettingsPlace(probeSettingsFacts(exe, path("bin"), "", path("home"))).path,
              path("home/.config/tarvolin/tarvolin.ini"));

    // A writable settings file beside the installed program still wins.
    const std::string withFile = layOut("bin-with-file", 0644);
    // The program's folder is passed as the installation folder too, so only the file beside it
    // can lead to this answer.
    EXPECT_EQ(placeFor(withFile, path("bin-with-file")).path, path("bin-with-file/tarvolin.ini"));
}

TEST_F(SettingsPlaceOnDisk, ReadOnlyFolderUsesTheConfigurationFolderUnlessAWritableFileIsThere) {
    const std::string withFile = layOut("ro-with-file", 0644);
    makeReadOnly("ro-with-file");
    // The file's own mode counts, not the folder's. This holds for root as well, so it is checked
    // before the skip.
    EXPECT_EQ(placeFor(withFile, path("bin")).path, path("ro-with-file/tarvolin.ini"));

    if (::geteuid() == 0)
        GTEST_SKIP() << "run as root, whom permission bits do not stop: a read-only folder or "
                        "file cannot be made here (the rule itself is tested in RuleOverTheFacts, "
                        "the installed folder in InstalledProgramUses…)";
    const std::string plain = layOut("ro", 0);
    makeReadOnly("ro");
    EXPECT_EQ(placeFor(plain, path("bin")).path, path("xdg/tarvolin/tarvolin.ini"));
    // Neither the file (0444) nor its folder (0555) can be written, so the file's mere presence
    // must not win.
    const std::string readOnlyFile = layOut("ro-file", 0444);
    makeReadOnly("ro-file");
    EXPECT_EQ(placeFor(readOnlyFile, path("bin")).path, path("xdg/tarvolin/tarvolin.ini"));
}

TEST_F(SettingsPlaceOnDisk, ConfigurationFoldersAreMadePrivate) {
    const std::string file = path("home/.config/tarvolin/tarvolin.ini");
    // None of the folders below the temporary one exists yet, so home, .config and tarvolin all
    // have to be made in one call.
    ASSERT_TRUE(makeParentFolders(file));
    struct stat st {};
    ASSERT_EQ(::stat(path("home/.config/tarvolin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask picks the bits of group and others: 0700 gives 0, while 0755 would give 0055 and
    // fail.
    EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << st.st_mode;
    ASSERT_EQ(::stat(path("home/.config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << st.st_mode;
    EXPECT_TRUE(makeParentFolders(file)); // already there
    // A file where a folder should be.
    ASSERT_TRUE(replaceFileAtomically(path("plain"), "x"));
    // "plain" is a regular file, so no folder can be made below it, and the call has to report
    // that.
    EXPECT_FALSE(makeParentFolders(path("plain/tarvolin/tarvolin.ini")));
}

} // namespace
} // namespace tarvolin
