/*
 * Turns one received record into the text lines shown for it. The bytes are first split into
 * optional head fields, the header line is built from those, and the packet type then picks the
 * suffix to append. Missing bytes travel as empty optionals down to the formatting step, so a
 * short record still yields a complete line. For log data the record also updates the caller's
 * decoder state, which carries over from one record to the next, and a full block adds its decoded
 * lines after the header.
 */
#include "services/remote_response.h"

#include "comm/byte_order.h"

#include <optional>

namespace tarvolin {

namespace {

// The head fields a record brought; a field whose bytes did not all arrive stays empty.
struct Head {
    std::optional<uint8_t> packetType;
    std::optional<uint32_t> deviceId;
    std::optional<uint16_t> wordPar;
    std::optional<uint8_t> bytePar;
};

// The length check comes first because getLe16 reads two bytes; an offset beyond the end gives an
// empty value as well.
std::optional<uint16_t> le16(std::span<const uint8_t> r, std::size_t at) {
    if (r.size() < at + 2) return std::nullopt;
    return getLe16(&r[at]);
}

// Each field has its own minimum length: 1, 5, 7 and 8 bytes. A 6-byte record thus gives a packet
// type and a device id but neither parameter.
Head parseHead(std::span<const uint8_t> r) {
    Head h;
    // Only the low five bits are the type: 0xF6 gives 22.
    if (r.size() >= 1) h.packetType = r[0] & 0x1F;
    if (r.size() >= 5) h.deviceId = getLe32(&r[1]);
    h.wordPar = le16(r, 5);
    if (r.size() >= 8) h.bytePar = r[7];
    return h;
}

// One printf field, or "?" for a value that was not received.
template <typename T> QString field(const char* format, std::optional<T> v) {
    return v ? QString::asprintf(format, *v) : QStringLiteral("?");
}

std::optional<unsigned> asUnsigned(std::optional<uint16_t> v) {
    return v ? std::optional<unsigned>(*v) : std::nullopt;
}

std::optional<int> asSigned(std::optional<uint16_t> v) {
    // The cast through int16_t brings back the sign, so 0xFFFF shows as -1 and not 65535.
    return v ? std::optional<int>(static_cast<int16_t>(*v)) : std::nullopt;
}

std::optional<unsigned> asUnsigned(std::optional<uint8_t> v) {
    return v ? std::optional<unsigned>(*v) : std::nullopt;
}

QString header(const Head& h, QTime t) {
    QString line =
        QString::asprintf("%02u:%02u:%02u.%01u", unsigned(t.hour()), unsigned(t.minute()),
                          unsigned(t.second()), unsigned(t.msec() / 100));
    std::optional<unsigned> type, serial;
    // One 32-bit id holds both numbers: 0x30000007 shows as 3.7.
    if (h.deviceId) {
        type = *h.deviceId >> 28;
        serial = *h.deviceId & 0x0FFFFFFFu;
    }
    line += QStringLiteral("  ID:") + field("%u", type) + '.' + field("%u", serial);
    line += QStringLiteral(" pt:") + field("%u", asUnsigned(h.packetType));
    line += QStringLiteral(" bp:") + field("%u", asUnsigned(h.bytePar));
    line += QStringLiteral(" wp:") + field("%i", asSigned(h.wordPar));
    return line;
}

QString version(const Head& h) {
    std::optional<unsigned> major, minor;
    if (h.wordPar) {
        // High byte major, low byte minor: 0x0105 shows as 1.5.
        major = *h.wordPar >> 8;
        minor = *h.wordPar & 0xFFu;
    }
    QString state = QStringLiteral("?");
    if (h.bytePar) state = *h.bytePar == 0 ? QStringLiteral("run") : QStringLiteral("stopp");
    return QStringLiteral(" Version:") + field("%u", major) + '.' + field("%u", minor) + ' ' +
           state;
}

QString nvr(const Head& h) {
    // A record that holds the byte parameter (byte 7) holds the word parameter before it.
    if (h.bytePar == 'A') {
        // Minutes since midnight: 754 shows as 12:34.
        const unsigned minutes = *h.wordPar;
        return QString::asprintf(" Time:%02u:%02u", minutes / 60, minutes % 60);
    }
    if (h.bytePar == 'B') {
        // Packed date with the day in bits 0-4, the month in bits 5-8 and the years since 2000
        // above: 12495 is 24 * 512 + 6 * 32 + 15 and shows as 15.06.2024.
        const unsigned d = *h.wordPar;
        return QString::asprintf(" Date:%02u.%02u.%04u", d & 0x1Fu, (d >> 5) & 0x0Fu,
                                 2000u + (d >> 9));
    }
    // A record without byte 7 also ends up here, since an empty optional equals neither letter.
    return QStringLiteral(" NVR:") + field("%u", asUnsigned(h.bytePar)) + ':' +
           field("%i", asSigned(h.wordPar));
}

QString parameterSuffix(const char* name, const Head& h) {
    return QStringLiteral(" ") + QLatin1String(name) + ':' + field("%u", asUnsigned(h.bytePar)) +
           ':' + field("%i", asSigned(h.wordPar));
}

// Signed 16-bit values from record byte 8 on; an odd last byte is a value cut short.
QString nvpValues(std::span<const uint8_t> r) {
    QString text;
    unsigned number = 1;
    for (std::size_t at = 8; at < r.size(); at += 2, ++number)
        text += QString::asprintf("%4u:", number) + field("%i", asSigned(le16(r, at))) + ' ';
    return text;
}

QString inf(std::span<const uint8_t> r, const Head& h) {
    QString text = QStringLiteral(" INF:") + field("%u", asUnsigned(h.bytePar)) +
                   QStringLiteral(" 0:") + field("%i", asSigned(h.wordPar));
    // The number of values is fixed at four, so a short record shows "?" for the rest, unlike
    // nvpValues, which stops at the record's end.
    for (int i = 0; i < 4; ++i)
        text += QString::asprintf(" %d:", i + 1) + field("%i", asSigned(le16(r, 8 + 2 * i)));
    return text;
}

QString hexdump(std::span<const uint8_t> r) {
    QString line;
    for (uint8_t b : r) line += QString::asprintf(" %02x", unsigned(b));
    return line;
}

} // namespace

QStringList remoteRecordLines(std::span<const uint8_t> record, bool hexdumpOnly, QTime localTime,
                              LogDecoderState& decoder) {
    if (hexdumpOnly) return {hexdump(record)};
    const Head h = parseHead(record);
    QString line = header(h, localTime);
    // A record without a type byte counts as type 0 and, like an unlisted type, gets the header
    // alone.
    switch (h.packetType.value_or(0)) {
    case 1:
        line += version(h);
        break;
    case 2:
        line += nvr(h);
        break;
    case 3:
        line += parameterSuffix("NVW", h);
        break;
    case 4:
        line += parameterSuffix("NVP", h) + nvpValues(record);
        break;
    case 7:
        line += inf(record, h);
        break;
    case kPacketLogData:
        line += QStringLiteral(" Logdata Block:") + field("%u", asUnsigned(h.wordPar));
        break;
    default:
        break;
    }
    QStringList lines{line};
    if (h.packetType == kPacketLogData) {
        if (h.deviceId) decoder.logDeviceType = static_cast<int>(*h.deviceId >> 28);
        // This length also guarantees that wordPar is set for the dereference below. Bytes beyond
        // the block are ignored.
        if (record.size() >= kLogDataRecordBytes) {
            const LogBlock words = logBlockWords(record.subspan(8).first<kLogBlockBytes>());
            lines += decodeLogBlock(decoder, words, static_cast<int16_t>(*h.wordPar));
        }
    }
    return lines;
}

} // namespace tarvolin
