#include "services/remote_command.h"

#include "comm/byte_order.h"

#include "services/number_scan.h"

namespace tarvolin {

uint8_t remoteCommandCode(int itemIndex) {
    if (itemIndex < 0 || itemIndex >= static_cast<int>(kRemoteCommands.size())) return 9;
    return kRemoteCommands[static_cast<std::size_t>(itemIndex)].code;
}

RemoteCommand buildRemoteCommand(const RemoteFields& f) {
    RemoteCommand cmd;
    auto format = [](bool hex) { return hex ? NumberFormat::Hex : NumberFormat::Integer; };
    auto refuse = [&cmd](RemoteField field) {
        cmd.badField = field;
        return cmd;
    };

    uint32_t deviceId = kBroadcastDeviceId;
    if (!f.broadcast) {
        const auto serial = scanNumber(f.serialNumber, NumberFormat::Integer);
        if (!serial) return refuse(RemoteField::SerialNumber);
        const auto type = scanNumber(f.deviceType, NumberFormat::Integer);
        if (!type) return refuse(RemoteField::DeviceType);
        deviceId = *serial | (*type << 28);
    }
    const auto bytePar = scanNumber(f.bytePar, format(f.byteHex));
    if (!bytePar) return refuse(RemoteField::BytePar);
    const auto wordPar = scanNumber(f.wordPar, format(f.wordHex));
    if (!wordPar) return refuse(RemoteField::WordPar);

    cmd.bytes[0] = static_cast<uint8_t>(remoteCommandCode(f.commandIndex) & 0x1F);
    putLe32(&cmd.bytes[1], deviceId);
    putLe16(&cmd.bytes[5], static_cast<uint16_t>(*wordPar));
    cmd.bytes[7] = static_cast<uint8_t>(*bytePar);
    cmd.ok = true;
    return cmd;
}

QString remoteFieldName(RemoteField field) {
    switch (field) {
    case RemoteField::SerialNumber:
        return QStringLiteral("Serial Number");
    case RemoteField::DeviceType:
        return QStringLiteral("Device Type");
    case RemoteField::BytePar:
        return QStringLiteral("BytePar");
    case RemoteField::WordPar:
        return QStringLiteral("WordPar");
    case RemoteField::None:
        break;
    }
    return QString();
}

QString remoteFieldErrorText(RemoteField field, const QString& text) {
    return QStringLiteral("%1: '%2' is not a valid integer value.")
        .arg(remoteFieldName(field), text);
}

} // namespace tarvolin
