// Text as the device holds it: one byte per character, Latin-1.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

namespace tarvolin {

// Latin-1 bytes of text; a character outside Latin-1 becomes one '?'.
QByteArray toDeviceText(const QString& text);

// Device bytes shown byte for byte as Latin-1.
QString fromDeviceText(std::span<const uint8_t> bytes);

} // namespace tarvolin
