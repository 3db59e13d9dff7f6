#include "services/device_text.h"

#include <QList>

namespace tarvolin {

QByteArray toDeviceText(const QString& text) {
    QByteArray out;
    // By code point, so a character beyond the 16-bit range is one '?' and not two.
    for (char32_t cp : text.toUcs4()) out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    return out;
}

QString fromDeviceText(std::span<const uint8_t> bytes) {
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()));
}

} // namespace tarvolin
