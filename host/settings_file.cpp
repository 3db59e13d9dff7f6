#include "host/settings_file.h"

#include "host/ini_file.h"
#include "host/int_text.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace tarvolin {

namespace {

constexpr const char* section = "Config";

std::string text(const IniDocument& ini, const char* key, const char* fallback) {
    // A key that is present but empty gives the empty text, not the fallback.
    return ini.value(section, key).value_or(fallback);
}

} // namespace

std::string iniPathForExecutable(const std::string& exePath) {
    const std::size_t slash = exePath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The place of the dot before a three-letter extension: 8 in "/opt/t/a.bin", past the name's
    // start at 7. In "/opt/t/.bin" the two are equal, so ".ini" is appended.
    const std::size_t dot = exePath.size() >= 4 ? exePath.size() - 4 : std::string::npos;
    if (dot != std::string::npos && dot > nameStart && exePath[dot] == '.' &&
        exePath.find('.', dot + 1) == std::string::npos)
        return exePath.substr(0, dot + 1) + "ini";
    return exePath + ".ini";
}

std::string executablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink cuts a long path without an error and adds no closing zero, so a full buffer
        // may hold a cut path and is doubled for another try.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

int transportFromSetting(int stored) {
    return stored >= 0 && stored < transportChoices ? stored : transportRtu;
}

ConnectionSettings readConnectionSettings(const IniDocument& ini) {
    ConnectionSettings s;
    s.interface = text(ini, "Interface", "COM1").substr(0, maxInterfaceLength);
    s.baud = text(ini, "Baud", "19200");
    s.ip = text(ini, "IP", "");
    s.modbusIp = transportFromSetting(iniInteger(ini.value(section, "MODBUS-IP"), 0));
    s.parity = iniInteger(ini.value(section, "Parity"), 0);
    s.address = iniInteger(ini.value(section, "Address"), 0);
    s.klp4 = iniInteger(ini.value(section, "KLP4"), 0) != 0;
    s.technician = text(ini, "Technician", "");
    s.workspace = text(ini, "Workspace", "");
    return s;
}

int readMemoLines(const IniDocument& ini) {
    const std::optional<std::string> value = ini.value(section, "MEMO-LINES");
    const std::optional<int> lines =
        value ? strToInt(QString::fromStdString(*value)) : std::nullopt;
    // "500x" gives the default here, where iniInteger would read 500.
    return lines && *lines > 0 ? *lines : defaultMemoLines;
}

void writeConnectionSettings(IniDocument& ini, const ConnectionSettings& s) {
    ini.setValue(section, "Interface", s.interface);
    ini.setValue(section, "Baud", s.baud);
    ini.setValue(section, "Parity", std::to_string(s.parity));
    ini.setValue(section, "IP", s.ip);
    ini.setValue(section, "MODBUS-IP", std::to_string(s.modbusIp));
    if (s.address) ini.setValue(section, "Address", std::to_string(*s.address));
    ini.setValue(section, "Mode", "Master");
    ini.setValue(section, "KLP4", s.klp4 ? "1" : "0");
    if (!s.technician.empty()) ini.setValue(section, "Technician", s.technician);
    if (!s.workspace.empty()) ini.setValue(section, "Workspace", s.workspace);
}

} // namespace tarvolin
