// The settings file as a technician's editor may leave it: read it, set one key, write it out,
// read it back. Setting a key must show that key's new value afterwards and leave every other
// key of the program as it read before; the connection settings must survive a write and a
// read unchanged.
//
// Input: key selector, value length, the value, then the file text.
#include <string>
#include <string_view>

#include "host/ini_file.h"
#include "host/settings_file.h"
#include "fuzz_input.h"

using namespace tarvolin;
using tarvolin::fuzz::require;

namespace {

struct Name {
    const char* section;
    const char* key;
};

// The program's own keys, a foreign key, and names that differ only in letter case.
constexpr Name names[] = {
    {"Config", "Interface"}, {"Config", "Baud"},     {"Config", "Parity"},    {"Config", "IP"},
    {"Config", "MODBUS-IP"}, {"Config", "Address"},  {"Config", "Mode"},      {"Config", "KLP4"},
    {"config", "interface"}, {"Other", "Interface"}, {"Config", "Extra Key"},
};

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// What reading gives for a value that was written: line breaks became spaces, surrounding
// white space and one pair of matching quotes go.
std::string readBack(std::string_view written) {
    std::string v(written);
    for (char& c : v)
        if (c == '\n' || c == '\r') c = ' ';
    std::string_view t = trimmed(v);
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
        t = t.substr(1, t.size() - 2);
    return std::string(t);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const Name& set = names[in.byte() % std::size(names)];
    const auto valueBytes = in.take(in.byte());
    const std::string_view value(reinterpret_cast<const char*>(valueBytes.data()),
                                 valueBytes.size());
    const auto textBytes = in.rest();
    const std::string_view text(reinterpret_cast<const char*>(textBytes.data()), textBytes.size());

    IniDocument ini = IniDocument::parse(text);
    std::optional<std::string> before[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        before[i] = ini.value(names[i].section, names[i].key);
    const ConnectionSettings settings = readConnectionSettings(ini);

    ini.setValue(set.section, set.key, value);
    const IniDocument again = IniDocument::parse(ini.serialise());
    for (size_t i = 0; i < std::size(names); ++i) {
        const auto now = again.value(names[i].section, names[i].key);
        if (sameIgnoringCase(names[i].section, set.section) &&
            sameIgnoringCase(names[i].key, set.key))
            require(now == readBack(value), "a key that was set reads back its value");
        else
            require(now == before[i], "setting one key leaves the others as they were");
    }

    IniDocument written = IniDocument::parse(text);
    writeConnectionSettings(written, settings);
    const ConnectionSettings read = readConnectionSettings(IniDocument::parse(written.serialise()));
    require(read.interface == readBack(settings.interface) &&
                read.baud == readBack(settings.baud) && read.ip == readBack(settings.ip) &&
                read.parity == settings.parity && read.modbusIp == settings.modbusIp &&
                read.address == settings.address && read.klp4 == settings.klp4,
            "connection settings survive a write and a read");
    return 0;
}
