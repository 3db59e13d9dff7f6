/*
 * Builds the remote command record from the entry fields. buildRemoteCommand reads each field
 * through fieldNumber and stops at the first without a number, leaving ok false and naming it in
 * badField, which remoteFieldErrorText turns into a message. With broadcast set, serial number and
 * type are not read, so bad text there does not refuse the command.
 */
#include "services/remote_command.h"

#include "comm/byte_order.h"
#include "regmap/scan.h"

#include <QByteArray>

#include <optional>
#include <string_view>

namespace tarvolin {

namespace {

// The number at the start of a field, read by "%i" (or "%x" when hex) into the record's
// unsigned fields: its low 32 bits. Nothing when the field does not begin with a number.
std::optional<uint32_t> fieldNumber(const QString& text, bool hex = false) {
    // Characters outside Latin-1 become '?', which is no part of any number.
    const QByteArray latin1 = text.toLatin1();
    // The view borrows latin1's storage, so the array must stay alive until the scan is done.
    TextScanner scanner(std::string_view(latin1.constData(), std::size_t(latin1.size())),
                        ScanOverflow::Wrap32);
    int64_t n = 0;
    if (!(hex ? scanner.scanHex(n) : scanner.scanInteger(n))) return std::nullopt;
    return static_cast<uint32_t>(n);
}

} // namespace

uint8_t remoteCommandCode(int itemIndex) {
    if (itemIndex < 0 || itemIndex >= static_cast<int>(kRemoteCommands.size())) return 9;
    return kRemoteCommands[static_cast<std::size_t>(itemIndex)].code;
}

RemoteCommand buildRemoteCommand(const RemoteFields& f) {
    RemoteCommand cmd;
    auto refuse = [&cmd](RemoteField field) {
        cmd.badField = field;
        return cmd;
    };

    uint32_t deviceId = kBroadcastDeviceId;
    if (!f.broadcast) {
        const auto serial = fieldNumber(f.serialNumber);
        if (!serial) return refuse(RemoteField::SerialNumber);
        const auto type = fieldNumber(f.deviceType);
        if (!type) return refuse(RemoteField::DeviceType);
        // Serial 5 with type 3 gives 0x30000005. The shift drops type bits above the low four, so
        // type 18 acts as 2.
        deviceId = *serial | (*type << 28);
    }
    const auto bytePar = fieldNumber(f.bytePar, f.byteHex);
    if (!bytePar) return refuse(RemoteField::BytePar);
    const auto wordPar = fieldNumber(f.wordPar, f.wordHex);
    if (!wordPar) return refuse(RemoteField::WordPar);

    cmd.bytes[0] = static_cast<uint8_t>(remoteCommandCode(f.commandIndex) & 0x1F);
    putLe32(&cmd.bytes[1], deviceId);
    // Only the low 16 bits go out: 65537 is sent as 01 00 and -1 as FF FF.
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
    // Both arguments go into one arg call, so a "%1" typed into the field is not itself
    // substituted.
    return QStringLiteral("%1: '%2' is not a valid integer value.")
        .arg(remoteFieldName(field), text);
}

} // namespace tarvolin
