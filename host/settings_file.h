// The connection settings kept between runs in section "Config" of a file beside the program.
#pragma once

#include <optional>
#include <string>

namespace tarvolin {

class IniDocument;

// "/opt/t/tarvolin" -> "/opt/t/tarvolin.ini", "/opt/t/tarvolin.bin" -> "/opt/t/tarvolin.ini":
// a three-letter extension is replaced, any other name gets ".ini" appended.
std::string iniPathForExecutable(const std::string& exePath);

// The running program's own file (/proc/self/exe), empty when it cannot be told.
std::string executablePath();

// A stored port name may be a long device path; longer text is cut.
constexpr std::size_t maxInterfaceLength = 255;

// "MODBUS-IP": the item index of the transport choice. Files written before the third choice
// hold 0 or 1 and read as they always did.
enum TransportChoice : int { transportRtu = 0, transportTcp = 1, transportRtuOverTcp = 2 };
constexpr int transportChoices = 3;

// A stored "MODBUS-IP" as a transport choice: a value no choice has (a newer program's, or a
// hand-made one) reads as the default, RTU.
int transportFromSetting(int stored);

struct ConnectionSettings {
    std::string interface = "COM1";
    std::string baud = "19200";
    std::string ip;
    int modbusIp = 0;
    int parity = 0;
    // Read as 0 when missing; written only while the address controls are shown.
    std::optional<int> address;
    bool klp4 = false;
    // "Technician": who services the stations, named in the service reports. Put into the file
    // by hand; written back only when it has a value.
    std::string technician;
    // "Workspace": the register workbench's workspace file opened or saved last, opened again
    // by the Devices window; written only when it has a value.
    std::string workspace;
};

// Missing keys give the defaults above.
ConnectionSettings readConnectionSettings(const IniDocument& ini);

// "MEMO-LINES": how many of their newest lines the window's memos keep, so that a night of
// console or debug output does not take the machine's memory. A key that is missing, not a
// whole number or below 1 gives the default. The program never writes it; a value put into
// the file by hand is kept when the file is written.
constexpr int defaultMemoLines = 100000;
int readMemoLines(const IniDocument& ini);

// Sets the keys in this order: Interface, Baud, Parity, IP, MODBUS-IP, Address (when it has a
// value), Mode (always "Master"), KLP4, Technician and Workspace (each when it has a value).
void writeConnectionSettings(IniDocument& ini, const ConnectionSettings& settings);

} // namespace tarvolin
