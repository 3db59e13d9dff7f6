/*
 * Builds the rows of the port box from plain records of ports and by-id links. A port becomes one
 * ranked row, under its by-id link if one leads to it, else under its device path split into stem
 * and number. Sorting by rank, stem, number and path gives the listed order and brings equal paths
 * together, which the last pass relies on to drop repeats.
 */
#include "host/port_list.h"

#include <algorithm>
#include <tuple>

namespace tarvolin {

const char* const dialoutHint =
    "You may not open this port: add yourself to the group \"dialout\" "
    "(sudo adduser $USER dialout) and log in again.";

namespace {

// Kinds in the order the box lists them; a by-id name comes before all of them.
const char* const kindPrefixes[] = {"/dev/ttyUSB", "/dev/ttyACM", "/dev/ttyS"};
constexpr int byIdRank = -1;
// One past the last prefix, so that a path of no known kind sorts after those that have one.
constexpr int otherRank = static_cast<int>(std::size(kindPrefixes));

int kindRank(const std::string& path) {
    for (int i = 0; i < otherRank; ++i) {
        const std::string prefix = kindPrefixes[i];
        // Digits and nothing else must follow the prefix: "/dev/ttyS0" has rank 2, while
        // "/dev/ttySAC0" goes to the other ports.
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
            path.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
            return i;
    }
    return otherRank;
}

// The name without its trailing number, and that number ("ttyUSB10" -> "ttyUSB", 10), so that
// 2 sorts before 10; -1 for none.
std::string nameStem(const std::string& path) {
    return path.substr(0, path.find_last_not_of("0123456789") + 1);
}
long trailingNumber(const std::string& path) {
    const std::size_t digits = path.find_last_not_of("0123456789") + 1;
    // Nine digits fit even a 32-bit long, so stol cannot run out of range. A longer number counts
    // as none, and the path then settles the order.
    if (digits >= path.size() || path.size() - digits > 9) return -1;
    return std::stol(path.substr(digits));
}

std::string describe(const SerialPortRecord& port, bool byId) {
    std::string text;
    const auto add = [&text](const std::string& part, const char* separator) {
        if (part.empty()) return;
        if (!text.empty()) text += separator;
        text += part;
    };
    add(port.manufacturer, " ");
    add(port.product, " ");
    if (!port.serialNumber.empty()) add("serial number " + port.serialNumber, ", ");
    // Under its by-id name the device it stands for today is worth knowing.
    if (byId) add(port.systemPath, text.empty() ? "" : ", ");
    if (!port.accessible) add(dialoutHint, "\n");
    return text;
}

} // namespace

std::vector<PortListEntry> portListEntries(const std::vector<SerialPortRecord>& ports,
                                           const std::vector<ByIdLink>& byId) {
    struct Ranked {
        int rank;
        std::string stem;
        long number;
        PortListEntry entry;
    };
    std::vector<Ranked> ranked;
    for (const SerialPortRecord& port : ports) {
        // The first link that leads to the port is taken, so a device with several by-id names
        // still gets one row.
        const auto link = std::find_if(byId.begin(), byId.end(), [&](const ByIdLink& l) {
            return l.target == port.systemPath;
        });
        if (link != byId.end())
            ranked.push_back({byIdRank, {}, 0, {link->link, describe(port, true)}});
        else
            ranked.push_back({kindRank(port.systemPath), nameStem(port.systemPath),
                              trailingNumber(port.systemPath),
                              {port.systemPath, describe(port, false)}});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return std::tie(a.rank, a.stem, a.number, a.entry.path) <
               std::tie(b.rank, b.stem, b.number, b.entry.path);
    });
    std::vector<PortListEntry> entries;
    for (Ranked& r : ranked) {
        // A port reported twice is listed once.
        if (!entries.empty() && entries.back().path == r.entry.path) continue;
        entries.push_back(std::move(r.entry));
    }
    return entries;
}

} // namespace tarvolin
