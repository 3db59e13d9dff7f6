/*
 * Checks three layers, each on its own: ini text parsed, changed and serialised in memory,
 * connection settings read from and written to such a document, and files written on disk. The
 * first two work on strings and need no file. The file tests get a temporary folder from their
 * fixture and compare a file's inode, mode, owner and link count before and after a write. The
 * inode tells the two ways of writing apart: a replacement has a new one, a write in place keeps
 * the old.
 */
#include "host/atomic_file.h"
#include "host/ini_file.h"
#include "host/settings_file.h"

#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvolin {
namespace {

TEST(IniDocument, ReadsPastJunkWithoutRegardToLetterCase) {
    // The text opens with a UTF-8 byte order mark. It must not count as part of the first line, or
    // [config] would not be seen as a section and its keys would not be found.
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
    // A key with nothing after the equals sign is present with an empty value, which differs from
    // the nullopt of an absent key.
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
    // The line is found whatever its letter case and takes the caller's spelling, so Baud=1200
    // becomes BAUD=9600.
    ini.setValue("Config", "BAUD", "9600");
    // Parity stands only in the second [Config] and is changed there. The line feed in the value
    // becomes a space, since otherwise the rest of the value would be read back as a line of its
    // own.
    ini.setValue("Config", "Parity", "line\nbreak");
    // Neither [Config] has this key, so it joins the first one, after its last key line and before
    // the blank line.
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

TEST(SettingsFile, PathBesideTheExecutable) {
    // Longer than the 255 bytes a file name may usually have, so a path cut to a fixed length
    // would show.
    const std::string longDir(300, 'd');
    const struct {
        // Only the last path component counts: the dot in v1.2 is left alone. There .bin gives way
        // to .ini, while .x and the leading dot of .abc stay and .ini is added behind them.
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
    // 18 + 300 = 318 characters. What is kept is the beginning of the path, up to
    // maxInterfaceLength.
    const std::string device = "/dev/serial/by-id/" + std::string(300, 'x');
    const ConnectionSettings s =
        readConnectionSettings(IniDocument::parse("[Config]\nInterface=" + device + "\n"));
    EXPECT_EQ(s.interface, device.substr(0, maxInterfaceLength));
    EXPECT_EQ(s.baud, "19200");
    EXPECT_EQ(s.address, 0);
    EXPECT_FALSE(s.klp4);
}

// Files of every age read their transport as written; what no choice means reads as RTU.
TEST(SettingsFile, TransportChoiceFromModbusIp) {
    // 3 and -1 lie outside the choices, 99999999999 does not fit in 32 bits and must not wrap to a
    // valid choice, and tcp is no number.
    const struct {
        const char* line;
        int transport;
    } cases[] = {
        {"", transportRtu},
        {"MODBUS-IP=0\n", transportRtu},
        {"MODBUS-IP=1\n", transportTcp},
        {"MODBUS-IP=2\n", transportRtuOverTcp},
        {"MODBUS-IP=3\n", transportRtu},
        {"MODBUS-IP=-1\n", transportRtu},
        {"MODBUS-IP=99999999999\n", transportRtu},
        {"MODBUS-IP=tcp\n", transportRtu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(readConnectionSettings(IniDocument::parse(std::string("[Config]\n") + c.line))
                      .modbusIp,
                  c.transport);
    }
    // The document starts empty, so the value found can only come from the write.
    IniDocument ini = IniDocument::parse("");
    ConnectionSettings s;
    s.modbusIp = transportRtuOverTcp;
    writeConnectionSettings(ini, s);
    EXPECT_EQ(ini.value("Config", "MODBUS-IP"), "2");
}

// The technician named in service reports: read as written, written back after the other keys
// and only when there is one.
TEST(SettingsFile, TechnicianIsReadAndWrittenOnlyWithAValue) {
    EXPECT_EQ(readConnectionSettings(IniDocument::parse("[Config]\nKLP4=1\n")).technician, "");
    const ConnectionSettings s = readConnectionSettings(
        IniDocument::parse("[Config]\nTechnician=J\xc3\xbcrgen Wei\xc3\x9f\nKLP4=1\n"));
    EXPECT_EQ(s.technician, "J\xc3\xbcrgen Wei\xc3\x9f");

    IniDocument written = IniDocument::parse("");
    writeConnectionSettings(written, s);
    const std::string text = written.serialise();
    // One search string spans both lines, so it is found only if Technician follows KLP4 directly
    // and its UTF-8 bytes are unchanged.
    EXPECT_NE(text.find("KLP4=1\nTechnician=J\xc3\xbcrgen Wei\xc3\x9f\n"), std::string::npos) << text;
    EXPECT_EQ(readConnectionSettings(IniDocument::parse(text)).technician, s.technician);

    IniDocument none = IniDocument::parse("");
    writeConnectionSettings(none, ConnectionSettings{});
    EXPECT_EQ(none.serialise().find("Technician"), std::string::npos) << none.serialise();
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
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    // The write must go through to the link's target. A rename onto the link's own name would put
    // a plain file in its place and leave real.ini old.
    ASSERT_TRUE(replaceFileAtomically(link, "new\n"));
    EXPECT_EQ(readWholeFile(target), "new\n");
    struct stat st {};
    // lstat describes the link itself, where stat would follow it to the target.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 2);
}

TEST_F(AtomicReplace, FailsWithoutChangeWhereItCannotWrite) {
    EXPECT_FALSE(replaceFileAtomically(path("no/such/folder.ini"), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    // A folder already has this name, so no file can take its place.
    EXPECT_FALSE(replaceFileAtomically(path("folder.ini"), "x"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);
    EXPECT_FALSE(writeFileInPlace(path("folder.ini"), "x"));
    // Writing in place needs an existing file and does not create one.
    EXPECT_FALSE(writeFileInPlace(path("missing.ini"), "x"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);
}

// The same file before and after: inode, mode, owner.
struct FileIdentity {
    ino_t inode;
    mode_t mode;
    uid_t uid;
    gid_t gid;
    nlink_t links;
};
FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    // An ASSERT macro returns without a value and so cannot stand in a function with a result. If
    // stat fails, the zeroed fields are returned.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_mode, st.st_uid, st.st_gid, st.st_nlink};
}

TEST_F(AtomicReplace, InPlaceWriteKeepsTheFileItsModeAndItsHardLinks) {
    const std::string target = path("settings.ini");
    const std::string other = path("other-name.ini");
    ASSERT_TRUE(replaceFileAtomically(target, "a rather long old text\nline two\n"));
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    // A second name for the same inode. A replacement would leave this name with the old text and
    // a link count of 1.
    ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
    const FileIdentity before = identityOf(target);

    ASSERT_TRUE(writeFileInPlace(target, "short\n"));
    EXPECT_EQ(readWholeFile(target), "short\n"); // nothing of the longer old text is left
    EXPECT_EQ(readWholeFile(other), "short\n");  // the same file under its other name
    const FileIdentity after = identityOf(target);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.links, 2u);
    ASSERT_TRUE(writeFileInPlace(other, "longer than short\n"));
    EXPECT_EQ(readWholeFile(target), "longer than short\n");
}

// Stands for a folder in which no file can be made, whoever runs the test.
int noTemporaryFile(const std::string&, mode_t, std::string&) {
    errno = EACCES;
    return -1;
}

TEST_F(AtomicReplace, WhereNoTemporaryFileCanBeMadeAnExistingFileIsWrittenInPlace) {
    const std::string target = path("tarvolin.ini");
    ASSERT_TRUE(replaceFileAtomically(target, "[Config]\nBaud=1200\n"));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const FileIdentity before = identityOf(target);

    EXPECT_TRUE(replaceFileAtomically(target, "[Config]\nBaud=9600\n", noTemporaryFile));
    EXPECT_EQ(readWholeFile(target), "[Config]\nBaud=9600\n");
    const FileIdentity after = identityOf(target);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.mode, before.mode);
    // A new file cannot be written without a temporary one: no change, and false.
    EXPECT_FALSE(replaceFileAtomically(path("new.ini"), "x", noTemporaryFile));
    // Only tarvolin.ini is there: the refused new.ini left nothing behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(AtomicReplace, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "run as root, whom a read-only folder does not stop; the fallback is "
                        "tested in WhereNoTemporaryFileCanBeMadeAnExistingFileIsWrittenInPlace";
    const std::string target = path("ro/tarvolin.ini");
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro"));
    ASSERT_TRUE(replaceFileAtomically(target, "old\n"));
    // Without write permission on the folder no entry can be added or renamed in it, but the file
    // keeps its own mode and can still be opened for writing.
    ASSERT_EQ(::chmod(path("ro").c_str(), 0555), 0);
    // Both results are kept and checked only after the folder is writable again, as QTemporaryDir
    // could not empty a read-only one.
    const bool replaced = replaceFileAtomically(target, "new\n");
    const bool newFileMade = replaceFileAtomically(path("ro/new.ini"), "x");
    ::chmod(path("ro").c_str(), 0755);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(readWholeFile(target), "new\n");
    EXPECT_FALSE(newFileMade);
    EXPECT_EQ(QDir(QString::fromStdString(path("ro"))).entryList(QDir::Files).size(), 1);
}

TEST_F(AtomicReplace, AReplacedFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another owner, and only then can the "
                        "replacement get the wrong one";
    const std::string target = path("users.ini");
    ASSERT_TRUE(replaceFileAtomically(target, "old\n"));
    // The numbers need no accounts behind them. A new file made by root would belong to user 0, so
    // a replacement that did not carry the owner over would show.
    ASSERT_EQ(::chown(target.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0620), 0);
    const FileIdentity before = identityOf(target);
    ASSERT_TRUE(replaceFileAtomically(target, "new\n"));
    EXPECT_EQ(readWholeFile(target), "new\n");
    const FileIdentity after = identityOf(target);
    EXPECT_NE(after.inode, before.inode); // replaced, not written in place
    EXPECT_EQ(after.uid, 4242u);
    EXPECT_EQ(after.gid, 4343u);
    EXPECT_EQ(after.mode & 07777, 0620u);
}

} // namespace
} // namespace tarvolin
