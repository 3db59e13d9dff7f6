/*
 * Checks the settings file from text to disk: parsing and editing an ini document, turning its
 * values into integers and connection settings, finding the file's path from the executable's, and
 * replacing a file in one step. The parser and the conversions work on strings alone, so those
 * tests need no disk. Only the replacement tests touch real files, in a temporary folder.
 */
#include "app/atomic_file.h"
#include "app/ini_file.h"
#include "app/settings_file.h"

#include <QTemporaryDir>
#include <climits>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvolin {
namespace {

TEST(IniDocument, ReadsPastJunkWithoutRegardToLetterCase) {
    // The text mixes a byte order mark, a line without an equals sign, blanks around key and
    // value, a quoted value and a line with no key; none of them may hide the entries that follow.
    const IniDocument ini = IniDocument::parse("\xEF\xBB\xBF"
                                               "[config]\r\n"
                                               "orphan line\r\n"
                                               "  BAUD =  9600  \r\n"
                                               "Baud=1200\r\n"
                                               "IP=\"10.1.2.3\"\r\n"
                                               "Empty=\r\n"
                                               "=no key\r\n"
                                               "[Other]\r\n"
                                               "KLP4=1\r\n");
    EXPECT_EQ(ini.value("Config", "Baud"), "9600"); // the first of two counts
    EXPECT_EQ(ini.value("Config", "ip"), "10.1.2.3");
    // A key with nothing after the equals sign is present and empty, which differs from the
    // nullopt of a missing key.
    EXPECT_EQ(ini.value("Config", "Empty"), "");
    EXPECT_EQ(ini.value("Config", "KLP4"), std::nullopt); // belongs to [Other]
    EXPECT_EQ(ini.value("Missing", "Baud"), std::nullopt);
}

TEST(IniDocument, SettingChangesOnlyTheKeysLinesAndFollowsTheFilesLineEnds) {
    IniDocument ini = IniDocument::parse("[Config]\r\n"
                                         "# note\r\n"
                                         "Baud=1200\r\n"
                                         "\r\n"
                                         "[Config]\r\n"
                                         "Parity=2\r\n");
    // The existing line is replaced where it stands and takes the caller's spelling of the key, so
    // Baud=1200 becomes BAUD=9600.
    ini.setValue("Config", "BAUD", "9600");
    // Parity stands only in the second [Config] section and is changed there, not added to the
    // first. The line break becomes a blank, as it would otherwise split the entry in two.
    ini.setValue("Config", "Parity", "line\nbreak");
    // A new key goes into the first [Config] section, ahead of the blank line that ends it.
    ini.setValue("Config", "KLP4", "1");
    ini.setValue("New", "A", "b");
    EXPECT_EQ(ini.serialise(), "[Config]\r\n"
                               "# note\r\n"
                               "BAUD=9600\r\n"
                               "KLP4=1\r\n"
                               "\r\n"
                               "[Config]\r\n"
                               "Parity=line break\r\n"
                               "[New]\r\n"
                               "A=b\r\n");
}

TEST(IniDocument, IntegersReadLikeThePrivateProfileFunctions) {
    // Only missing or empty text gives the default. Text that does not start with a number gives
    // 0, even " 5" with its leading blank, and numbers too large for an int stop at its limits.
    const struct {
        std::optional<std::string> text;
        int expected;
    } cases[] = {
        {std::nullopt, 9},
        {"", 9},
        {"7", 7},
        {"-3", -3},
        {"12abc", 12},
        {"abc", 0},
        {" 5", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iniInteger(c.text, 9), c.expected) << c.text.value_or("<missing>");
}

TEST(SettingsFile, PathBesideTheExecutable) {
    const std::string longDir(300, 'd');
    const struct {
        std::string exe, ini;
    } cases[] = {
        {"/usr/bin/tarvolin", "/usr/bin/tarvolin.ini"},
        {"/opt/t/tarvolin.bin", "/opt/t/tarvolin.ini"},
        {"/opt/v1.2/tarvolin", "/opt/v1.2/tarvolin.ini"},
        {"/opt/t/tarvolin.x", "/opt/t/tarvolin.x.ini"},
        {"/opt/t/.abc", "/opt/t/.abc.ini"},
        {"/" + longDir + "/tarvolin", "/" + longDir + "/tarvolin.ini"},
    };
    for (const auto& c : cases) EXPECT_EQ(iniPathForExecutable(c.exe), c.ini);
}

TEST(SettingsFile, LongInterfaceIsCutAndMissingKeysGiveDefaults) {
    // 318 characters in all, 18 of prefix and 300 of x.
    const std::string device = "/dev/serial/by-id/" + std::string(300, 'x');
    const ConnectionSettings s =
        readConnectionSettings(IniDocument::parse("[Config]\nInterface=" + device + "\n"));
    EXPECT_EQ(s.interface, device.substr(0, maxInterfaceLength));
    EXPECT_EQ(s.baud, "19200");
    EXPECT_EQ(s.address, 0);
    EXPECT_FALSE(s.klp4);
}

class AtomicReplace : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
};

TEST_F(AtomicReplace, KeepsModeFollowsLinksAndLeavesNoTemporaryFile) {
    const std::string target = path("real.ini");
    const std::string link = path("link.ini");
    ASSERT_TRUE(replaceFileAtomically(target, "old\n"));
    // Set before the second replacement, so that the new content has to take over this mode from
    // the old file.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    ASSERT_TRUE(replaceFileAtomically(link, "new\n"));
    EXPECT_EQ(readWholeFile(target), "new\n");
    struct stat st {};
    // lstat looks at the link itself, which must still be a link after being written through; stat
    // below follows a path to its file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The two entries are real.ini and link.ini.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 2);
}

// Two targets that cannot be written: one whose parent folder does not exist, and one whose name
// is already taken by a folder. The final count takes in files only, so that folder does not add
// to it.
TEST_F(AtomicReplace, FailsWithoutChangeWhereItCannotWrite) {
    EXPECT_FALSE(replaceFileAtomically(path("no/such/folder.ini"), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    EXPECT_FALSE(replaceFileAtomically(path("folder.ini"), "x"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);
}

} // namespace
} // namespace tarvolin
