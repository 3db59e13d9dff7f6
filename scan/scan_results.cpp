/*
 * Fills in a found device's identity from its registers and writes scan results as CSV or JSON.
 * Both writers take device values from kColumns, so a column added there appears in both outputs.
 * The JSON also carries a tally for each line setting. Identity texts are made by formatValue, so
 * they read as they do in the grid.
 */
#include "scan_results.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "comm/byte_order.h"
#include "comm/line_settings.h"
#include "regmap/value_show.h"

namespace tarvolin {

const char* transportName(ScanTransport t) {
    switch (t) {
    case ScanTransport::serial: return "rtu";
    case ScanTransport::modbusTcp: return "tcp";
    case ScanTransport::rtuOverTcp: return "rtu-tcp";
    }
    return "?";
}

// The layout matches the first rows of fieldTable: serial number in registers 0 and 1, then start
// date, firmware and hardware version. A block of any other length returns false before the device
// is touched.
bool readIdentityRegisters(std::span<const uint8_t> bytes, FoundDevice& device) {
    if (bytes.size() != 2 * kIdentityRegisters) return false;
    const auto reg = [&](size_t i) { return getBe16(&bytes[2 * i]); };
    // A serial number takes two registers, the low word first, as the grid reads it.
    const auto serial = static_cast<int32_t>(uint32_t{reg(1)} << 16 | reg(0));
    // Registers 0x0005 and 0x1000 join to 0x10000005 and show as "1.000000005".
    device.serialNumber = formatValue(vtSerial, serial).toStdString();
    device.startDate = formatValue(vtDate, static_cast<int16_t>(reg(2))).toStdString();
    device.firmware = formatValue(vtVersion, static_cast<int16_t>(reg(3))).toStdString();
    device.hardware = formatValue(vtVersion, static_cast<int16_t>(reg(4))).toStdString();
    device.stationIdentity = true;
    return true;
}

namespace {

// The functions capture nothing, so plain function pointers are enough.
struct Column {
    const char* name;
    std::string (*value)(const FoundDevice&);
};

// The bound keeps an index beyond the word table from being read; it gives an empty name instead.
std::string parityName(uint8_t index) {
    return index < kParityBoxSize ? kParityWords[index] : "";
}

// The order here is the CSV column order. A column that should be a number in JSON must also be
// named in scanResultsJson.
const Column kColumns[] = {
    {"transport", [](const FoundDevice& d) { return std::string(transportName(d.transport)); }},
    {"address", [](const FoundDevice& d) { return d.address; }},
    {"baud", [](const FoundDevice& d) {
         // Line settings mean something only on a serial line, so network devices leave baud and
         // parity empty.
         return d.transport == ScanTransport::serial ? std::to_string(d.setting.baud) : "";
     }},
    {"parity", [](const FoundDevice& d) {
         return d.transport == ScanTransport::serial ? parityName(d.setting.parityIndex) : "";
     }},
    {"unit", [](const FoundDevice& d) { return std::to_string(d.unit); }},
    {"answer", [](const FoundDevice& d) { return std::string(verdictName(d.verdict)); }},
    {"exception", [](const FoundDevice& d) {
         // Code 0 stands for no exception and gives an empty field.
         return d.exceptionCode ? std::to_string(d.exceptionCode) : "";
     }},
    {"serial_number", [](const FoundDevice& d) { return d.serialNumber; }},
    {"start_date", [](const FoundDevice& d) { return d.startDate; }},
    {"firmware", [](const FoundDevice& d) { return d.firmware; }},
    {"hardware", [](const FoundDevice& d) { return d.hardware; }},
    {"vendor", [](const FoundDevice& d) { return d.vendor; }},
    {"product_code", [](const FoundDevice& d) { return d.productCode; }},
    {"revision", [](const FoundDevice& d) { return d.revision; }},
    {"server_id", [](const FoundDevice& d) { return d.serverIdHex; }},
    {"server_text", [](const FoundDevice& d) { return d.serverText; }},
};

// Quotes only where a comma, quote or line break would split the field: a,"b" becomes "a,""b""".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

std::string scanResultsCsv(std::span<const FoundDevice> devices) {
    std::string out;
    // An empty `out` marks the first name, which gets no comma before it.
    for (const Column& c : kColumns) out += std::string(out.empty() ? "" : ",") + c.name;
    out += '\n';
    for (const FoundDevice& d : devices) {
        bool first = true;
        for (const Column& c : kColumns) {
            if (!first) out += ',';
            first = false;
            out += csvField(c.value(d));
        }
        out += '\n';
    }
    return out;
}

std::string scanResultsJson(std::span<const FoundDevice> devices,
                            std::span<const SettingReport> settings) {
    QJsonArray found;
    for (const FoundDevice& d : devices) {
        QJsonObject o;
        for (const Column& c : kColumns) {
            const std::string v = c.value(d);
            const QString name = QString::fromLatin1(c.name);
            if (name == "unit" || name == "baud" || name == "exception") {
                // std::stoi throws on empty text, so an empty number leaves its key out, while
                // empty texts are written as "".
                if (!v.empty()) o[name] = std::stoi(v);
            } else {
                o[name] = QString::fromStdString(v);
            }
        }
        found.append(o);
    }
    QJsonArray tallies;
    // Settings are listed even when their device count is 0.
    for (const SettingReport& s : settings) {
        QJsonObject o;
        o["baud"] = static_cast<qint64>(s.setting.baud);
        o["parity"] = QString::fromStdString(parityName(s.setting.parityIndex));
        o["probes"] = static_cast<qint64>(s.tally.probes);
        o["devices"] = static_cast<qint64>(s.tally.devices);
        o["bad_crc"] = static_cast<qint64>(s.tally.badCrc);
        o["garbage"] = static_cast<qint64>(s.tally.garbage);
        o["gateway"] = static_cast<qint64>(s.tally.gateway);
        tallies.append(o);
    }
    QJsonObject root;
    root["devices"] = found;
    root["settings"] = tallies;
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace tarvolin
