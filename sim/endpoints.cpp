#include "sim/endpoints.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tarvolin::sim {
namespace {

std::string reason() {
    return std::strerror(errno);
}

} // namespace

bool parseHostPort(const std::string& text, std::string& host, uint16_t& port) {
    const std::size_t colon = text.rfind(':');
    // Refuses an empty host, and an empty port, which strtol would turn into 0.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    const std::string portText = text.substr(colon + 1);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older error would look like a bad
    // port.
    errno = 0;
    const long value = std::strtol(portText.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > 65535 || portText[0] == '-' ||
        portText[0] == '+')
        return false;
    in_addr addr{};
    // `host` has already changed when the address check below fails; `port` is set on success
    // alone.
    host = text.substr(0, colon);
    if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

int listenTcp(const std::string& host, uint16_t port, uint16_t& boundPort, std::string& error) {
    const std::string where = host + ":" + std::to_string(port);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + host;
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "cannot create a TCP socket: " + reason();
        return -1;
    }
    const int one = 1;
    // Lets a restart bind the port while connections of the last run are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        // The message is built before close, which may change errno.
        error = "cannot listen on " + where + ": " + reason();
        close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    // With port 0 the system picks the port, so the socket is asked which one it got.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    boundPort = ntohs(addr.sin_port);
    return fd;
}

namespace {

// The descriptors the process has open now, the one that lists them included.
std::size_t openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 0;
    std::size_t count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}

} // namespace

bool reserveDescriptors(std::size_t more, std::string& error) {
    const std::size_t wanted = openDescriptors() + more;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        error = "cannot read the limit of open files: " + reason();
        return false;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        // An unlimited hard limit still has the kernel's ceiling; ask for what is wanted.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        error = std::to_string(wanted) + " open files are needed, and the limit is " +
                std::to_string(limit.rlim_cur) + " (ulimit -n; the hard limit " +
                (limit.rlim_max == RLIM_INFINITY ? std::string("unlimited")
                                                 : std::to_string(limit.rlim_max)) +
                ")";
        return false;
    }
    return true;
}

int openPty(std::string& path, std::string& error) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[PATH_MAX];
    // The order matters: the terminal side can be opened once grantpt and unlockpt have succeeded,
    // and || stops at the first failure.
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        error = "cannot open a pseudo-terminal: " + reason();
        if (fd >= 0) close(fd);
        return -1;
    }
    path = name;
    // Opened just to change its settings; O_NOCTTY keeps it from becoming the controlling terminal
    // of the process.
    const int term = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (term < 0 || tcgetattr(term, &tio) != 0) {
        error = "cannot set up " + path + ": " + reason();
        if (term >= 0) close(term);
        close(fd);
        return -1;
    }
    cfmakeraw(&tio);
    tcsetattr(term, TCSANOW, &tio);
    close(term);
    return fd;
}

bool makeLink(const std::string& target, const std::string& link, std::string& error) {
    struct stat st {};
    // lstat looks at the link itself, so one whose target is gone is found too. It has to be
    // removed first because symlink fails on an existing name.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = "cannot link " + link + ": it exists and is not a symbolic link";
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        error = "cannot link " + link + " to " + target + ": " + reason();
        return false;
    }
    return true;
}

void removeLink(const std::string& target, const std::string& link) {
    char buf[PATH_MAX];
    // readlink adds no closing zero, hence the byte kept free, and it fails for anything that is
    // not a symbolic link.
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0) return;
    buf[n] = '\0';
    if (target == buf) unlink(link.c_str());
}

} // namespace tarvolin::sim
