// The 8-byte record of a remote command, written to file 4, record 0, of the station, which
// passes it on to the device with the given ID.
//
// Byte 0     command code (bits 0-4; bits 5-7 zero)
// Bytes 1-4  device ID, least significant byte first: bits 0-27 serial number, 28-31 type;
//            FF FF FF FF addresses all devices
// Bytes 5-6  word parameter, least significant byte first
// Byte 7     byte parameter
#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace tarvolin {

constexpr int kRemoteRecordBytes = 8;
constexpr uint16_t kRemoteCommandWords = kRemoteRecordBytes / 2;
constexpr uint32_t kBroadcastDeviceId = 0xFFFFFFFF;

struct RemoteCommandItem {
    const char* name;
    uint8_t code;
};

// The items of the command list, in list order.
inline constexpr std::array<RemoteCommandItem, 11> kRemoteCommands = {{
    {"INF", 10},
    {"NVR", 11},
    {"NVW", 12},
    {"DBR", 13},
    {"AUT", 14},
    {"VER", 15},
    {"OPR", 16},
    {"DATA", 0},
    {"FUREM", 21},
    {"AUX1", 24},
    {"AUX2", 25},
}};

// Code of the list item at index; -1 (no item chosen) gives 9.
uint8_t remoteCommandCode(int itemIndex);

// The controls of the Remote tab as plain data.
struct RemoteFields {
    int commandIndex = -1; // current item of the command list, -1 for none
    QString deviceType;    // "%i"
    QString serialNumber;  // "%i"
    QString bytePar;       // "%x" when byteHex, else "%i"
    bool byteHex = false;
    QString wordPar; // "%x" when wordHex, else "%i"
    bool wordHex = false;
    bool broadcast = false; // device ID FF FF FF FF whatever type and serial number hold
};

enum class RemoteField { None, SerialNumber, DeviceType, BytePar, WordPar };

struct RemoteCommand {
    bool ok = false;
    RemoteField badField = RemoteField::None; // the first field that does not begin with a number
    std::array<uint8_t, kRemoteRecordBytes> bytes{};
};

// The record, or the field that keeps it from being sent. The serial number is not masked:
// bits of it above bit 27 mix with the type.
RemoteCommand buildRemoteCommand(const RemoteFields& fields);

// "Serial Number", "Device Type", "BytePar", "WordPar".
QString remoteFieldName(RemoteField field);

// Message for a refused send: "<field>: '<text>' is not a valid integer value."
QString remoteFieldErrorText(RemoteField field, const QString& text);

} // namespace tarvolin
