/*
 * Checks how the entries of the remote tab become an 8-byte command record: the command code, four
 * bytes of device type and serial number, the word parameter and the byte parameter, with
 * multi-byte values low byte first. Entries are text, and one that is no number makes
 * buildRemoteCommand refuse and name the field. A broadcast replaces type and serial with FF bytes
 * and does not look at their entries.
 */
#include <gtest/gtest.h>

#include "services/remote_command.h"

#include <array>

using namespace tarvolin;

namespace {

using Bytes = std::array<uint8_t, 8>;

// Defaults of the tab: no command, type 5, serial 0, both parameters 0.
RemoteFields fields() {
    // The command index, the broadcast flag and the two hex flags are not set here, so the tests
    // depend on the initial values RemoteFields gives them.
    RemoteFields f;
    f.deviceType = "5";
    f.serialNumber = "0";
    f.bytePar = "0";
    f.wordPar = "0";
    return f;
}

} // namespace

TEST(RemoteCommand, RecordBytes) {
    struct Case {
        const char* name;
        RemoteFields f;
        Bytes bytes;
    };
    // Starts each case from the defaults and changes only what the case is about; change must take
    // the fields by reference, or its edits are lost.
    auto with = [](auto change) {
        RemoteFields f = fields();
        change(f);
        return f;
    };
    // The type takes the top four bits above the serial number: type 5 with 1234 (0x4D2) is
    // 0x500004D2, sent as D2 04 00 50. The two are combined with OR and the serial is not cut to
    // 28 bits, so 0x1FFFFFFF with type 1 stays 0x1FFFFFFF, where adding would give 0x2FFFFFFF.
    // Byte 300 is 0x12C and keeps 0x2C.
    const Case cases[] = {
        {"no command, type 5, serial 1234",
         with([](RemoteFields& f) { f.serialNumber = "1234"; }),
         {0x09, 0xD2, 0x04, 0x00, 0x50, 0x00, 0x00, 0x00}},
        {"VER", with([](RemoteFields& f) { f.commandIndex = 5; }), {15, 0, 0, 0, 0x50, 0, 0, 0}},
        {"DATA", with([](RemoteFields& f) { f.commandIndex = 7; }), {0, 0, 0, 0, 0x50, 0, 0, 0}},
        {"AUX2", with([](RemoteFields& f) { f.commandIndex = 10; }), {25, 0, 0, 0, 0x50, 0, 0, 0}},
        {"broadcast ignores type and serial, even unreadable ones",
         with([](RemoteFields& f) {
             f.broadcast = true;
             f.deviceType = "";
             f.serialNumber = "abc";
         }),
         {0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}},
        {"word -1",
         with([](RemoteFields& f) { f.wordPar = "-1"; }),
         {0x09, 0, 0, 0, 0x50, 0xFF, 0xFF, 0}},
        {"word ffff hex",
         with([](RemoteFields& f) {
             f.wordPar = "ffff";
             f.wordHex = true;
         }),
         {0x09, 0, 0, 0, 0x50, 0xFF, 0xFF, 0}},
        {"word 0x1234 little endian",
         with([](RemoteFields& f) { f.wordPar = "0x1234"; }),
         {0x09, 0, 0, 0, 0x50, 0x34, 0x12, 0}},
        {"byte 300 keeps its low byte",
         with([](RemoteFields& f) { f.bytePar = "300"; }),
         {0x09, 0, 0, 0, 0x50, 0, 0, 0x2C}},
        {"byte 41 hex",
         with([](RemoteFields& f) {
             f.bytePar = "41";
             f.byteHex = true;
         }),
         {0x09, 0, 0, 0, 0x50, 0, 0, 0x41}},
        {"serial 0x10",
         with([](RemoteFields& f) { f.serialNumber = "0x10"; }),
         {0x09, 0x10, 0, 0, 0x50, 0, 0, 0}},
        {"serial 010 is octal",
         with([](RemoteFields& f) { f.serialNumber = "010"; }),
         {0x09, 0x08, 0, 0, 0x50, 0, 0, 0}},
        {"serial not masked",
         with([](RemoteFields& f) {
             f.serialNumber = "0x1FFFFFFF";
             f.deviceType = "1";
         }),
         {0x09, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const RemoteCommand cmd = buildRemoteCommand(c.f);
        EXPECT_TRUE(cmd.ok) << c.name;
        EXPECT_EQ(cmd.bytes, c.bytes) << c.name;
    }
}

TEST(RemoteCommand, FieldWithoutNumberRefusesTheSend) {
    struct Case {
        RemoteFields f;
        RemoteField bad;
    };
    // Each record has exactly one bad entry, so badField can point to nothing else. The same
    // "ffff" is accepted in the test above, where wordHex is set.
    RemoteFields serial = fields(), type = fields(), bytePar = fields(), wordPar = fields();
    serial.serialNumber = "abc";
    type.deviceType = "";
    bytePar.bytePar = "-";
    wordPar.wordPar = "ffff"; // hex digits, but the field reads decimal
    const Case cases[] = {{serial, RemoteField::SerialNumber},
                          {type, RemoteField::DeviceType},
                          {bytePar, RemoteField::BytePar},
                          {wordPar, RemoteField::WordPar}};
    for (const auto& c : cases) {
        const RemoteCommand cmd = buildRemoteCommand(c.f);
        EXPECT_FALSE(cmd.ok);
        EXPECT_EQ(cmd.badField, c.bad);
    }
    // The message quotes the entry as typed, so the user can see which text was refused.
    EXPECT_EQ(remoteFieldErrorText(RemoteField::SerialNumber, "abc"),
              "Serial Number: 'abc' is not a valid integer value.");
    EXPECT_EQ(remoteFieldName(RemoteField::BytePar), "BytePar");
    EXPECT_EQ(remoteFieldName(RemoteField::WordPar), "WordPar");
    EXPECT_EQ(remoteFieldName(RemoteField::DeviceType), "Device Type");
}
