#include "cli/stations_file.h"

#include "cli/cli_options.h"
#include "cli/connection_options.h"
#include "snapshot/csv_text.h"

#include <QString>

#include <set>

namespace tarvolin::cli {

bool validStationName(std::string_view name) {
    if (name.empty() || name.size() > 100 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

namespace {

enum Column { cName, cTransport, cAddress, cUnit, cBaud, cParity, kColumnCount };

std::string trimmed(const QString& field) {
    return field.trimmed().toStdString();
}

} // namespace

StationsRead readStationsFile(std::string_view text, const std::string& fileName) {
    StationsRead read;
    std::vector<StationEntry> stations;
    std::set<std::string> names;
    int lineNumber = 0;
    std::size_t start = 0;
    const auto fail = [&](const std::string& what) {
        read.error = fileName + " line " + std::to_string(lineNumber) + ": " + what;
        return read;
    };
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const QString lineText = QString::fromUtf8(raw.data(), qsizetype(raw.size())).trimmed();
        if (lineText.isEmpty() || lineText.startsWith(QLatin1Char('#'))) continue;
        QString csvError;
        const std::optional<QStringList> fields = splitCsvLine(lineText, csvError);
        if (!fields) return fail(csvError.toStdString());
        if (stations.empty() && names.empty() && trimmed(fields->value(0)) == "name" &&
            trimmed(fields->value(1)) == "transport")
            continue;
        if (fields->size() < cUnit + 1 || fields->size() > kColumnCount)
            return fail("a station has 4 to 6 fields (name,transport,address,unit,baud,parity), "
                        "this line " + std::to_string(fields->size()));
        StationEntry entry;
        entry.line = lineNumber;
        entry.name = trimmed(fields->at(cName));
        if (!validStationName(entry.name))
            return fail("the name '" + entry.name +
                        "' is not letters, digits, '.', '_' and '-' (and no leading dot)");
        if (!names.insert(entry.name).second) return fail("the name '" + entry.name + "' is taken");
        const std::string transport = trimmed(fields->at(cTransport));
        if (!lineKindFromWord(transport, entry.connection.kind))
            return fail("transport '" + transport + "' is none of tcp, rtu, rtu-tcp");
        entry.connection.address = trimmed(fields->at(cAddress));
        if (entry.connection.address.empty()) return fail("no address");
        if (entry.connection.kind == LineKind::rtuOverTcp &&
            entry.connection.address.find(':') == std::string::npos)
            return fail("an rtu-tcp address needs its port");
        const std::string unit = trimmed(fields->at(cUnit));
        const std::optional<long long> unitNumber = parseWhole(unit, 1, 247);
        if (!unitNumber) return fail("unit '" + unit + "' is not 1 to 247");
        entry.connection.unit = static_cast<int>(*unitNumber);
        const std::string baud = trimmed(fields->value(cBaud));
        const std::string parity = trimmed(fields->value(cParity));
        if ((!baud.empty() || !parity.empty()) && entry.connection.kind != LineKind::rtu)
            return fail("baud and parity are for rtu lines");
        if (!baud.empty()) {
            const std::optional<uint32_t> rate = baudFromText(baud);
            if (!rate) return fail("baud '" + baud + "' is no rate");
            entry.connection.baud = *rate;
        }
        if (!parity.empty()) {
            const std::optional<uint8_t> index = parityFromWord(parity);
            if (!index) return fail("parity '" + parity + "' is none of none, odd, even, 2stop");
            entry.connection.parity = *index;
        }
        stations.push_back(std::move(entry));
    }
    if (stations.empty()) {
        read.error = fileName + ": no stations";
        return read;
    }
    read.stations = std::move(stations);
    return read;
}

} // namespace tarvolin::cli
