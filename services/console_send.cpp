/*
 * Turns memo text into one console record of whole 16-bit words, normalising and trimming it
 * first.
 */
#include "services/console_send.h"

#include "services/device_text.h"

namespace tarvolin {

namespace {

bool isBlankOrControl(char c) {
    return static_cast<uint8_t>(c) <= 32;
}

} // namespace

ConsolePayload consolePayload(const QString& text) {
    QString lines = text;
    // CR LF pairs are folded first; otherwise the next replacement would make them CR CR LF.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = toDeviceText(lines);

    qsizetype first = 0;
    qsizetype last = bytes.size();
    while (first < last && isBlankOrControl(bytes[first])) ++first;
    while (last > first && isBlankOrControl(bytes[last - 1])) --last;

    ConsolePayload p;
    p.data.assign(bytes.begin() + first, bytes.begin() + last);
    // Blank text still gives a record: CR and a zero byte, length 1.
    p.data.push_back('\r');
    if (p.data.size() % 2 != 0) p.data.push_back(0);
    p.recordLength = static_cast<uint16_t>(p.data.size() / 2);
    return p;
}

} // namespace tarvolin
