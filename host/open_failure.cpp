/*
 * Turns a failed open of a serial port into words for the user. A probe first gathers what the
 * system tells about the path, and the description then tests those facts in a fixed order, from
 * the most basic cause down to the errno of the open itself. The first cause that fits gives the
 * text, so the order of the tests matters.
 */
#include "host/open_failure.h"

#include "comm/serial_port.h"

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tarvolin {

namespace {

std::string groupName(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return found->gr_name;
}

} // namespace

PortProbe probePort(const std::string& path, int openErrno) {
    PortProbe probe;
    probe.openErrno = openErrno;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        probe.statErrno = errno;
        return probe;
    }
    probe.characterDevice = S_ISCHR(st.st_mode);
    // Only EACCES counts, so that another reason for the refusal, such as a read-only file system,
    // does not bring up the advice about groups.
    probe.accessDenied = ::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
    probe.group = groupName(st.st_gid);
    return probe;
}

PortProbe probePort(const std::string& path, int openErrno, const LineSpeedFailure& speed) {
    PortProbe probe = probePort(path, openErrno);
    probe.speedFailed = speed.failed;
    probe.speedAsked = speed.asked;
    probe.speedSet = speed.set;
    return probe;
}

std::string describeOpenFailure(const std::string& path, const PortProbe& probe) {
    const auto reason = [&](int code) {
        return path + ": " + std::generic_category().message(code);
    };
    // A failed stat leaves characterDevice false, so this test must come before the next one, or a
    // missing device would be called no serial port.
    if (probe.statErrno != 0) return reason(probe.statErrno);
    if (!probe.characterDevice || probe.openErrno == ENOTTY) return path + ": not a serial port";
    if (probe.accessDenied || probe.openErrno == EACCES || probe.openErrno == EPERM) {
        // Debian gives serial devices to the group "dialout"; its members may use them.
        const std::string group =
            probe.group.empty() || probe.group == "root" ? "dialout" : probe.group;
        return reason(EACCES) + "\nAdd your user to the group \"" + group +
               "\" (sudo adduser $USER " + group + ") and log in again.";
    }
    if (probe.openErrno == EBUSY || probe.openErrno == EAGAIN)
        return path + ": in use by another program";
    if (probe.speedFailed) {
        // The driver refused the rate, or set one too far off it to talk to the device.
        const std::string text =
            path + ": the port cannot run at " + std::to_string(probe.speedAsked) + " baud";
        // With 250000 asked and 230400 set, the text ends in "(its driver set 230400)"; 0 gives no
        // rate to name.
        if (probe.speedSet == 0) return text;
        return text + " (its driver set " + std::to_string(probe.speedSet) + ")";
    }
    if (probe.openErrno != 0) return reason(probe.openErrno);
    return {};
}

} // namespace tarvolin
