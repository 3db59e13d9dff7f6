#include "host/settings_place.h"

#include "host/install_paths.h"
#include "host/settings_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvolin {

namespace {

bool absolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The path with every link and "." or ".." resolved; the path itself when it cannot be.
std::string canonical(const std::string& path) {
    // Given no buffer, realpath allocates the result, which is freed here once it is copied.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string result(real);
    std::free(real);
    return result;
}

// Judged for the effective user, as the file system will judge the writes.
bool mayAccess(const std::string& path, int mode) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeOfThisUser() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, hence the size of its own.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        home = found->pw_dir;
    return home;
}

} // namespace

SettingsPlace chooseSettingsPlace(const SettingsFacts& facts) {
    // A writable file already beside the program is used even in the installation folder, since
    // besideWritable does not depend on where the program is installed.
    if (!facts.besidePath.empty() && (facts.besideWritable || facts.folderWritable))
        return {facts.besidePath, false};
    std::string configFolder;
    if (absolute(facts.configHome))
        configFolder = facts.configHome;
    else if (absolute(facts.home))
        configFolder = facts.home + (facts.home.back() == '/' ? "" : "/") + ".config";
    if (configFolder.empty()) return {facts.besidePath, false};
    if (configFolder.back() != '/') configFolder += '/';
    return {configFolder + "tarvolin/tarvolin.ini", true};
}

SettingsFacts probeSettingsFacts(const std::string& exePath, const std::string& installBinDir,
                                 const std::string& configHome, const std::string& home) {
    SettingsFacts facts;
    facts.configHome = configHome;
    facts.home = home;
    // With besidePath empty and both flags false, the choice goes on to the configuration folder.
    if (exePath.empty()) return facts;
    facts.besidePath = iniPathForExecutable(exePath);

    struct stat st {};
    facts.besideWritable = ::stat(facts.besidePath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                           mayAccess(facts.besidePath, W_OK);

    const std::string folder = folderOf(exePath);
    // Both sides are resolved first, so that a folder reached through a link, as /bin often leads
    // to /usr/bin, still counts as the installed one.
    const bool installed = !installBinDir.empty() && canonical(folder) == canonical(installBinDir);
    // Making a file needs search permission on the folder as well as write permission.
    facts.folderWritable = !installed && mayAccess(folder, W_OK | X_OK);
    return facts;
}

SettingsPlace settingsPlaceForThisProgram() {
    return chooseSettingsPlace(probeSettingsFacts(executablePath(), TARVOLIN_INSTALL_BINDIR,
                                                  environment("XDG_CONFIG_HOME"),
                                                  homeOfThisUser()));
}

SettingsPlace windowSettingsPlace() {
    const std::string self = executablePath();
    const std::string window = self.empty() ? std::string() : folderOf(self) + "/tarvolin";
    return chooseSettingsPlace(probeSettingsFacts(window, TARVOLIN_INSTALL_BINDIR,
                                                  environment("XDG_CONFIG_HOME"),
                                                  homeOfThisUser()));
}

bool makeParentFolders(const std::string& filePath) {
    const std::string folder = folderOf(filePath);
    struct stat st {};
    // The recursion climbs until a path exists; if that is a plain file, the whole call gives
    // false.
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (folder == "/" || folder == ".") return false;
    if (!makeParentFolders(folder)) return false;
    // Another process may make the folder between the check above and mkdir, so EEXIST is
    // accepted, and the second stat confirms that what stands there is a folder.
    return (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) &&
           ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace tarvolin
