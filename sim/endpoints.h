// Opening the simulator's two endpoints: a listening TCP socket and a pseudo-terminal.
// Both return a descriptor (non-blocking) or -1 with the reason in `error`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvolin::sim {

// "127.0.0.1:1502" into host and port; false when it is not IPv4 dotted decimal and a port.
bool parseHostPort(const std::string& text, std::string& host, uint16_t& port);

// Listens on host:port (port 0 picks a free one); `boundPort` receives the port in use.
int listenTcp(const std::string& host, uint16_t port, uint16_t& boundPort, std::string& error);

// Makes room for `more` descriptors beside those the process has open: the soft limit of open
// files goes up to the hard limit when it is lower. False with the reason when even that is too
// low.
bool reserveDescriptors(std::size_t more, std::string& error);

// Opens the master side of a new pseudo-terminal and puts its terminal side into raw mode,
// so nothing the line discipline would do (echo, line editing, CR/LF mapping) touches the
// frames. `path` receives the terminal's path, the one a master program opens.
int openPty(std::string& path, std::string& error);

// Makes `link` a symbolic link to `target`, replacing an earlier symbolic link there but
// never another kind of file.
bool makeLink(const std::string& target, const std::string& link, std::string& error);
// Removes `link` if it is still a symbolic link to `target`.
void removeLink(const std::string& target, const std::string& link);

} // namespace tarvolin::sim
