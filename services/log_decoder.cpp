/*
 * Turns blocks of 16-bit words into text lines. decodeLogBlock sends high block numbers to a hex
 * dump and feeds the words of the others to channelWord or dayWord, as the device type in the
 * state selects. Pending headers, channel list and cycle position live in LogDecoderState, so
 * blocks must arrive in stream order with the same state object; an unfinished text line is not
 * carried over.
 */
#include "services/log_decoder.h"

#include "comm/byte_order.h"

#include <climits>

namespace tarvolin {

namespace {

bool isHeaderWord(uint16_t w) {
    return (w & 1) != 0;
}

// The cast restores the sign: 0xFEC8 is -312 and gives -3.12.
double hundredths(uint16_t w) {
    return static_cast<int16_t>(w) * 0.01;
}

double battery(unsigned units) {
    return units * 0.02;
}

QString packedDate(uint16_t d) {
    return QString::asprintf("%02u.%02u.%04u", d & 0x1Fu, (d >> 5) & 0x0Fu, 2000u + (d >> 9));
}

void appendChannelValue(QString& line, uint8_t kind, uint16_t w) {
    switch (kind) {
    case ckT0:
    case ckT1:
    case ckT2:
        line += QString::asprintf(" T%u:%4.2f", kind - 1u, hundredths(w));
        return;
    case ckC1:
    case ckC2:
        line += QString::asprintf(" C%u:%u", kind - 6u, unsigned(w >> 1));
        return;
    case ckBZ1:
    case ckBZ2:
        line += QString::asprintf(" BZ%u:%u", kind - 8u, unsigned(w >> 1));
        return;
    default: // the three U kinds, and anything unknown
        line += QString::asprintf(" U:%04x", unsigned(w >> 1));
        return;
    }
}

// Header words 0..3 collected: restore the bit 0 of words 1-3 that word 0 carries and start a
// record.
void startChannelRecord(LogDecoderState& s, QString& line) {
    auto& h = s.headerWords;
    const uint16_t w0 = h[0];
    for (int i = 1; i <= 3; ++i) {
        // Bits 12, 13 and 14 of word 0 serve words 1, 2 and 3: with 0x73DE all are 1, so a stored
        // 0x20FC becomes 0x20FD again.
        const uint16_t bit = (w0 >> (11 + i)) & 1u;
        h[i] = static_cast<uint16_t>((h[i] & ~1u) | bit);
    }
    // 0x73DE shifted and masked is 0x1EF, 495 minutes, shown as 08:15.
    h[0] = (w0 >> 1) & 0x07FFu;
    line +=
        QString::asprintf(" # %s %02u:%02u", qPrintable(packedDate(h[2])), h[0] / 60u, h[0] % 60u);
    line += QString::asprintf(" Cfg: 0x%04x Bat:%4.2f", unsigned(h[3]), battery(h[1] & 0xFFu));
    s.channelIndex = 0;
    s.channelKinds = buildChannelKinds(h[3]);
}

void channelWord(LogDecoderState& s, uint16_t w, QString& line) {
    if (isHeaderWord(w)) {
        // A fifth or later header word is counted but not stored.
        if (s.headerCount < 4) s.headerWords[s.headerCount] = static_cast<uint16_t>(w & ~1u);
        if (s.headerCount < INT_MAX) ++s.headerCount;
        return;
    }
    // Three header words are enough to start a record; word 3 is then the one left over from
    // the record before.
    if (s.headerCount >= 3) startChannelRecord(s, line);
    // One or two header words alone are dropped here, and the value continues the record already
    // running.
    s.headerCount = 0;
    const int count = s.channelKinds.count;
    // After an end marker values print raw until a new header starts a record; the count test also
    // keeps the modulo below from dividing by zero.
    if (s.channelIndex < 0 || count == 0) {
        line += QString::asprintf(" U:%04x", unsigned(w));
        return;
    }
    appendChannelValue(line, s.channelKinds.kinds[s.channelIndex % count], w);
    // Kept within the cycle so an endless log cannot overflow it.
    s.channelIndex = (s.channelIndex + 1) % count;
}

void dayWord(LogDecoderState& s, uint16_t w, QString& line, QStringList& out) {
    // Tested before bit 0, because the awaited date word has that bit set on odd days and would
    // pass for a header.
    if (s.dayHeaderPending) {
        if (!line.isEmpty()) out << line;
        line.clear();
        s.dayHeaderPending = false;
        const uint16_t f = s.dayHeaderFirst;
        // For a first word of 0xB43D the low byte gives hour 7 and quarter 2, so 07:30, and the
        // high byte 180 units, 3.60 V.
        line += packedDate(w);
        line += QString::asprintf(" %02u:%02u Bat:%4.2f", (f >> 3) & 0x1Fu, ((f >> 1) & 3u) * 15u,
                                  battery(f >> 8));
    } else if (isHeaderWord(w)) {
        s.dayHeaderFirst = w;
        s.dayHeaderPending = true;
    } else {
        line += QString::asprintf(" %4.2f", hundredths(w));
    }
}

QStringList hexBlock(const LogBlock& words) {
    QStringList out;
    for (int half = 0; half < 2; ++half) {
        QString line;
        for (int i = 0; i < kLogBlockWords / 2; ++i) {
            const uint16_t w = words[half * kLogBlockWords / 2 + i];
            line += QString::asprintf("%02x %02x ", unsigned(w >> 8), unsigned(w & 0xFF));
        }
        out << line;
    }
    return out;
}

} // namespace

ChannelKinds buildChannelKinds(uint16_t cfg) {
    ChannelKinds ck;
    // No bounds check is needed: a U kind takes a or b equal to 1, which excludes that one's C or
    // BZ, so at most five of the six slots fill.
    auto add = [&ck](uint8_t kind) { ck.kinds[ck.count++] = kind; };
    const unsigned a = (cfg >> 7) & 7u;
    const unsigned b = (cfg >> 10) & 7u;
    if (cfg & 0x0001) add(ckT0);
    if (cfg & 0x000E) add(ckT1);
    if (cfg & 0x0070) add(ckT2);
    if (a == 1 && b == 1)
        add(ckUab);
    else if (a == 1)
        add(ckU);
    else if (b == 1)
        add(ckUb);
    if (a == 3)
        add(ckBZ1);
    else if (a >= 2)
        add(ckC1);
    if (b == 3)
        add(ckBZ2);
    else if (b >= 2)
        add(ckC2);
    return ck;
}

LogBlock logBlockWords(std::span<const uint8_t, kLogBlockBytes> bytes) {
    LogBlock words{};
    for (int i = 0; i < kLogBlockWords; ++i) words[i] = getLe16(&bytes[2 * i]);
    return words;
}

QStringList decodeLogBlock(LogDecoderState& state, const LogBlock& words, int16_t blockNumber) {
    if (blockNumber >= kLogHexBlockStart) return hexBlock(words);
    QStringList out;
    QString line;
    const bool channelFormat = state.logDeviceType == 5 || state.logDeviceType == 6;
    for (uint16_t w : words) {
        // Must precede the dispatch: 0xFFFF would pass for a header word and 0x8080 for a value.
        if (w == kLogEndMarker1 || w == kLogEndMarker2) {
            state.headerCount = 0;
            state.channelIndex = -1;
            state.dayHeaderPending = false;
            break;
        }
        if (channelFormat)
            channelWord(state, w, line);
        else
            dayWord(state, w, line, out);
    }
    // A day-format line still open here is emitted, so its values in the next block begin a
    // separate line.
    if (!line.isEmpty()) out << line;
    return out;
}

} // namespace tarvolin
