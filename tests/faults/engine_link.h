// The program's engine connected to a station simulator, over Modbus TCP on loopback or over
// Modbus RTU on the simulator's pseudo-terminal, as the window's Open connects it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tarvolin::test {

enum class Link { Rtu, Tcp };

std::string linkName(Link link);
// Names the link in test names and messages.
void PrintTo(Link link, std::ostream* out);

// Opens the engine's port or connection; true when it is open. tcpMode follows the link.
bool openEngine(Link link, const std::string& ptyPath, uint16_t tcpPort);
// Closes whatever the engine has open and puts it back to the serial line.
void closeEngine();

// One poll of ten station registers, the transaction the window makes most.
int pollStation();

} // namespace tarvolin::test
