/*
 * Turns stored settings into a ConnectionSpec and opens a ModbusLink on it. Serial lines have
 * their port name turned into a path; both TCP kinds first go through resolveTcpAddress, so the
 * link gets a dotted IPv4 address. Settings that make no sense fall back to defaults without a
 * message, while a failed open comes back as text in the OpenReport.
 */
#include "station/connection_spec.h"

#include "comm/line_settings.h"
#include "comm/link.h"
#include "comm/serial_port.h"
#include "host/open_failure.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace tarvolin {

namespace {

struct LineKindName {
    LineKind kind;
    const char* word;
};
// Read in both directions, by kind and by word. The first entry doubles as the fallback of nameOf,
// so its place matters.
constexpr LineKindName kLineKinds[] = {
    {LineKind::modbusTcp, "tcp"},
    {LineKind::rtu, "rtu"},
    {LineKind::rtuOverTcp, "rtu-tcp"},
};

const LineKindName& nameOf(LineKind kind) {
    for (const LineKindName& n : kLineKinds)
        if (n.kind == kind) return n;
    // Reached only for a kind that has no entry above; the caller still gets a valid reference.
    return kLineKinds[0];
}

} // namespace

const char* lineKindWord(LineKind kind) {
    return nameOf(kind).word;
}

// The match is exact and case-sensitive: "rtu-tcp" is taken, "RTU" is not. Without a match `kind`
// keeps the value it had.
bool lineKindFromWord(const std::string& word, LineKind& kind) {
    for (const LineKindName& n : kLineKinds)
        if (word == n.word) {
            kind = n.kind;
            return true;
        }
    return false;
}

ConnectionSpec connectionFromSettings(const ConnectionSettings& settings) {
    ConnectionSpec connection;
    switch (transportFromSetting(settings.modbusIp)) {
    case transportTcp: connection.kind = LineKind::modbusTcp; break;
    case transportRtuOverTcp: connection.kind = LineKind::rtuOverTcp; break;
    default: connection.kind = LineKind::rtu; break;
    }
    // Needs the kind settled above: RTU takes the port name, both TCP kinds the IP field.
    connection.address = connection.kind == LineKind::rtu ? settings.interface : settings.ip;
    char* end = nullptr;
    // strtoul reports an overflow through errno and never resets it, so an old error would
    // otherwise reject a good rate.
    errno = 0;
    const unsigned long baud = std::strtoul(settings.baud.c_str(), &end, 10);
    // The whole text has to be a number: "19200x" stops at the x and "" converts nothing. Both
    // leave the default of 19200, as do 0 and rates above 0x7FFFFFFF.
    if (errno == 0 && end != settings.baud.c_str() && *end == '\0' && baud > 0 &&
        baud <= 0x7FFFFFFF)
        connection.baud = static_cast<uint32_t>(baud);
    if (settings.parity >= 0 && settings.parity < kParityBoxSize)
        connection.parity = static_cast<uint8_t>(settings.parity);
    connection.unit = settings.address && *settings.address >= 1 && *settings.address <= 247
                    ? *settings.address
                    : 1;
    connection.klp4 = settings.klp4;
    return connection;
}

// The port keeps its colon so that it can be put back unchanged: "station:1502" splits into
// "station" and ":1502". It is not checked here.
std::string resolveTcpAddress(const std::string& address, std::string& error) {
    std::string host = address;
    std::string port;
    const size_t colon = address.rfind(':');
    if (colon != std::string::npos) {
        host = address.substr(0, colon);
        port = address.substr(colon);
    }
    if (host.empty()) {
        error = "no host in '" + address + "'";
        return {};
    }
    in_addr dotted{};
    // A dotted address needs no lookup and goes back as it came, port included.
    if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) return address;
    addrinfo hints{};
    // IPv4 alone, which is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        error = "cannot find host '" + host + "': " + gai_strerror(rc);
        return {};
    }
    char text[INET_ADDRSTRLEN] = {};
    // The first address found is used. It has to be copied into `text` before the list is freed.
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text,
              sizeof text);
    freeaddrinfo(found);
    return std::string(text) + port;
}

OpenReport openConnection(ModbusLink& link, const ConnectionSpec& connection) {
    OpenReport report;
    if (connection.kind == LineKind::rtu) {
        const std::string path = portPathFromName(connection.address);
        errno = 0;
        if (link.serialOpen(path.c_str(), connection.baud, connection.parity) == 0) {
            // Saved before link.close(), which may change errno, since the reason is worked out
            // from it.
            const int openErrno = errno;
            link.close();
            report.error = "Can't open " + connection.address;
            const std::string reason =
                describeOpenFailure(path, probePort(path, openErrno, link.serialLineSpeedFailure()));
            if (!reason.empty()) report.error += ": " + reason;
            return report;
        }
        report.opened = true;
        return report;
    }
    std::string error;
    const std::string address = resolveTcpAddress(connection.address, error);
    if (address.empty()) {
        report.error = "Can't connect to " + connection.address + ": " + error;
        return report;
    }
    // Cleared so that an EMFILE left by an earlier call is not blamed for this connect.
    errno = 0;
    const int rc = connection.kind == LineKind::rtuOverTcp ? link.rtuOverTcpConnect(address.c_str())
                                                     : link.tcpConnect(address.c_str());
    const int connectErrno = errno;
    // Success is 1 here; any other number is a result code, of which a cancel is reported apart
    // from a failure.
    if (rc == 1) {
        report.opened = true;
    } else if (rc == resultNumber(rcCancelled)) {
        report.cancelled = true;
        report.error = "cancelled";
    } else {
        report.error = "Can't connect to " + connection.address;
        // Out of descriptors is this process's fault, not the station's: say so.
        if (connectErrno == EMFILE || connectErrno == ENFILE)
            report.error += std::string(": ") + std::strerror(connectErrno);
    }
    return report;
}

} // namespace tarvolin
