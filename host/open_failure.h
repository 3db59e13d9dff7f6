// Why a serial port could not be opened, in words a technician can act on.
#pragma once

#include <cstdint>
#include <string>

namespace tarvolin {

struct LineSpeedFailure;

struct PortProbe {
    int statErrno = 0; // the path could not be looked at (0: it exists)
    bool characterDevice = false;
    bool accessDenied = false; // exists, but this user may not read and write it
    std::string group;         // the group that owns the device
    int openErrno = 0;         // errno as the failed open left it (0: none)
    // The line speed, when that is what failed (serialLineSpeedFailure): the rate asked for
    // and the one the driver set instead (0: it refused the rate, or it is no line speed).
    bool speedFailed = false;
    uint32_t speedAsked = 0;
    uint32_t speedSet = 0;
};

// Looks at the path without opening it.
PortProbe probePort(const std::string& path, int openErrno);
// The same, with what the serial open found wrong with the line speed.
PortProbe probePort(const std::string& path, int openErrno, const LineSpeedFailure& speed);

// One line with the system's reason (or the line speed's), and for a permission problem a
// second line on how to fix it; empty when there is nothing to tell.
std::string describeOpenFailure(const std::string& path, const PortProbe& probe);

} // namespace tarvolin
