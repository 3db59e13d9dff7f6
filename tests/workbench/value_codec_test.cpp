/*
 * Tests the codec in both directions: registers decoded to the shown text, and typed text encoded
 * to the registers to write. Tables of worked cases fix the exact results for byte orders, types,
 * scaling, refusals and messages, each through a row built by one of the two rowOf functions. Two
 * further tests feed decoded text straight back into encodeEntry and expect the registers they
 * started from, so a change to how values are shown must be matched by how they are parsed. The
 * last test fixes the step-by-step text of explainValue.
 */
#include "workbench/value_codec.h"
#include "workbench/value_explain.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

namespace tarvolin {
namespace {

using Regs = std::vector<uint16_t>;
// The letters name the value's bytes, A the most significant. cdab reverses the registers, badc
// swaps the two bytes inside each, and dcba does both. Four registers follow the same rules: 0102
// 0304 0506 0708 lies as 0708 0506 0304 0102 under cdab and as 0201 0403 0605 0807 under badc.
constexpr RegisterOrder ABCD = RegisterOrder::abcd;
constexpr RegisterOrder CDAB = RegisterOrder::cdab;
constexpr RegisterOrder BADC = RegisterOrder::badc;
constexpr RegisterOrder DCBA = RegisterOrder::dcba;

// Sets just the kind and leaves scale, offset and the rest of the type at their defaults, which
// suits the numeric kinds of the order table.
DeviceRow rowOf(ValueKind kind, RegisterOrder order = ABCD) {
    DeviceRow row;
    row.name = QStringLiteral("value");
    row.table = RegisterTable::holdingRegister;
    row.type.kind = kind;
    row.order = order;
    row.writable = true;
    return row;
}

struct OrderCase {
    ValueKind kind;
    RegisterOrder order;
    // No wider than the type: -2 as i32 is 0xFFFFFFFE with the upper 32 bits zero, so rawValue
    // must not extend the sign.
    uint64_t raw;     // the value's bits, A the most significant byte
    const char* text; // as shown, and as typed
    Regs registers;   // as they lie on the device, register n first
};

// The same values in all four orders, read from the registers and typed for writing.
const OrderCase kOrderCases[] = {
    {ValueKind::f32, ABCD, 0x3F800000, "1.0", {0x3F80, 0x0000}},
    {ValueKind::f32, CDAB, 0x3F800000, "1.0", {0x0000, 0x3F80}},
    {ValueKind::f32, BADC, 0x3F800000, "1.0", {0x803F, 0x0000}},
    {ValueKind::f32, DCBA, 0x3F800000, "1.0", {0x0000, 0x803F}},
    {ValueKind::f64, ABCD, 0xC004000000000000, "-2.5", {0xC004, 0x0000, 0x0000, 0x0000}},
    {ValueKind::f64, CDAB, 0xC004000000000000, "-2.5", {0x0000, 0x0000, 0x0000, 0xC004}},
    {ValueKind::f64, BADC, 0xC004000000000000, "-2.5", {0x04C0, 0x0000, 0x0000, 0x0000}},
    {ValueKind::f64, DCBA, 0xC004000000000000, "-2.5", {0x0000, 0x0000, 0x0000, 0x04C0}},
    {ValueKind::u64, ABCD, 0x0102030405060708, "72623859790382856", {0x0102, 0x0304, 0x0506, 0x0708}},
    {ValueKind::u64, CDAB, 0x0102030405060708, "72623859790382856", {0x0708, 0x0506, 0x0304, 0x0102}},
    {ValueKind::u64, BADC, 0x0102030405060708, "72623859790382856", {0x0201, 0x0403, 0x0605, 0x0807}},
    {ValueKind::u64, DCBA, 0x0102030405060708, "72623859790382856", {0x0807, 0x0605, 0x0403, 0x0201}},
    // four different bytes in 32 bits, so that no two orders give the same registers
    {ValueKind::u32, ABCD, 0x0A0B0C0D, "168496141", {0x0A0B, 0x0C0D}},
    {ValueKind::u32, CDAB, 0x0A0B0C0D, "168496141", {0x0C0D, 0x0A0B}},
    {ValueKind::u32, BADC, 0x0A0B0C0D, "168496141", {0x0B0A, 0x0D0C}},
    {ValueKind::u32, DCBA, 0x0A0B0C0D, "168496141", {0x0D0C, 0x0B0A}},
    {ValueKind::i32, CDAB, 0xFFFFFFFE, "-2", {0xFFFE, 0xFFFF}},
    {ValueKind::i64, DCBA, 0xFFFFFFFFFFFFFF85, "-123", {0x85FF, 0xFFFF, 0xFFFF, 0xFFFF}},
};

// Takes each case along four ways: registers to raw, registers to text, text to registers and raw
// to registers. The same text serves for reading and typing, so it has to be written exactly as
// decodeValue shows it.
TEST(ValueCodec, EveryOrderReadAndWritten) {
    for (const OrderCase& c : kOrderCases) {
        const DeviceRow row = rowOf(c.kind, c.order);
        const QString what = typeName(row.type) + QLatin1Char(' ') +
                             orderName(c.order, registerCount(row.type));
        SCOPED_TRACE(what.toStdString());
        EXPECT_EQ(rawValue(row, c.registers), c.raw);
        const DecodedValue read = decodeValue(row, c.registers);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.text, QString::fromLatin1(c.text));
        const EntryResult typed = encodeEntry(row, QString::fromLatin1(c.text));
        ASSERT_EQ(typed.status, EntryStatus::ok) << typed.message.toStdString();
        EXPECT_EQ(typed.registers, c.registers);
        EXPECT_EQ(registersOfRaw(row, c.raw), c.registers);
    }
}

// A row of the given type ("f32", "string 2", "bits 4-7") in a holding register or, for "bit",
// a coil; scaled as asked.
struct RowShape {
    // The tables fill these members by position, and leave out the tail that keeps its defaults:
    // {"u16", ABCD, 0.1, -40, 1} is scale 0.1, offset -40 and one decimal. A new member therefore
    // belongs at the end.
    const char* type;
    RegisterOrder order = ABCD;
    double scale = 1;
    double offset = 0;
    int decimals = kAutoDecimals;
    const char* unit = "";
};

// A call such as rowOf({"u16"}) lands here and not in the overload above, since a string cannot
// initialise a ValueKind.
DeviceRow rowOf(const RowShape& shape) {
    DeviceRow row;
    row.name = QStringLiteral("value");
    const TypeNameResult type = typeFromName(QString::fromLatin1(shape.type));
    // ASSERT macros work only in functions that return void, so a bad type name is recorded and
    // the row goes on with a default type instead of reading an empty optional.
    EXPECT_TRUE(type.type) << shape.type;
    row.type = type.type.value_or(DeviceValueType{});
    row.table = row.type.kind == ValueKind::bit ? RegisterTable::coil : RegisterTable::holdingRegister;
    row.order = hasOrder(row.type) ? shape.order : ABCD;
    row.scale = shape.scale;
    row.offset = shape.offset;
    row.decimals = shape.decimals;
    row.unit = QString::fromUtf8(shape.unit);
    row.writable = true;
    // A shape that makes no valid row is reported here, before it can show up as a puzzling
    // difference in a decoded value.
    EXPECT_FALSE(checkRow(row)) << shape.type;
    return row;
}

// The shown number is raw × scale + offset: 655 with scale 0.1 and offset -40 is 65.5 - 40 = 25.5,
// and 0xFFCE as i16 is -50, which scale 0.01 turns into -0.5.
struct DecodeCase {
    RowShape row;
    Regs registers;
    const char* text;
};

// Bit 0 is the lowest, so bits 4-7 of 0x00F0 are 15 and those of 0xFF0F are 0. Text takes the high
// byte of a register first and ends at the first zero byte, which leaves 0x0041 0x4243 empty;
// bytes that cannot be printed appear as \x and two hex digits. A zero under a negative scale
// shows no minus sign.
const DecodeCase kDecodeCases[] = {
    {{"u16"}, {0xFFFF}, "65535"},
    {{"i16"}, {0xFFFB}, "-5"},
    {{"hex"}, {0x00AF}, "0x00AF"},
    {{"bits 4-7"}, {0x00F0}, "15"},
    {{"bits 4-7"}, {0xFF0F}, "0"},
    {{"bits 3"}, {0x0008}, "1"},
    {{"bits 3"}, {0xFFF7}, "0"},
    {{"bits 0-15"}, {0x8001}, "32769"},
    {{"string 2"}, {0x4142, 0x4300}, "ABC"},
    {{"string 2"}, {0x4142, 0x4344}, "ABCD"},
    {{"string 2"}, {0x0041, 0x4243}, ""},
    {{"string 2"}, {0x41FF, 0x0A00}, "A\\xFF\\x0A"},
    {{"u32"}, {0xFFFF, 0xFFFF}, "4294967295"},
    {{"i32"}, {0x8000, 0x0000}, "-2147483648"},
    // every bit of 64, exactly: a double would round these
    {{"u64"}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, "18446744073709551615"},
    {{"u64"}, {0x0020, 0x0000, 0x0000, 0x0001}, "9007199254740993"},
    {{"i64"}, {0x8000, 0x0000, 0x0000, 0x0000}, "-9223372036854775808"},
    {{"bit"}, {1}, "1"},
    {{"bit"}, {0}, "0"},
    {{"f32"}, {0x3DCC, 0xCCCD}, "0.1"},
    {{"f32"}, {0x7FC0, 0x0000}, "NaN"},
    {{"f32"}, {0xFF80, 0x0000}, "-inf"},
    {{"f32"}, {0x4B80, 0x0000}, "16777216.0"},
    {{"f64"}, {0x3FB9, 0x9999, 0x9999, 0x999A}, "0.1"},
    // scale and offset
    {{"u16", ABCD, 0.1}, {1234}, "123.4"},
    {{"u16", ABCD, 0.1}, {3}, "0.3"},
    {{"i16", ABCD, 0.01}, {0xFFCE}, "-0.5"},
    {{"u16", ABCD, 0.1, -40}, {0}, "-40"},
    {{"u16", ABCD, 0.1, -40, 1}, {655}, "25.5"},
    {{"u16", ABCD, 0.1, 0, 2}, {1234}, "123.40"},
    {{"i16", ABCD, -0.1, 0, 2}, {0}, "0.00"},
    {{"u32", CDAB, 0.001}, {0x0001, 0x0000}, "0.001"},
    {{"f32", ABCD, 0.1}, {0x3F80, 0x0000}, "0.1"},
    {{"f32", ABCD, 1, 0, 3}, {0x3F80, 0x0000}, "1.000"},
    // decimals asked for a whole number that is not scaled: still exact
    {{"u64", ABCD, 1, 0, 2}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, "18446744073709551615.00"},
};

TEST(ValueCodec, DecodesEachType) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.row.type);
        const DecodedValue v = decodeValue(rowOf(c.row), c.registers);
        ASSERT_TRUE(v.ok);
        EXPECT_EQ(v.text, QString::fromLatin1(c.text));
    }
}

// Too few and too many registers are both refused, whole, rather than decoded in part.
TEST(ValueCodec, WrongRegisterCountIsNoValue) {
    EXPECT_FALSE(decodeValue(rowOf({"f32"}), Regs{0x3F80}).ok);
    EXPECT_FALSE(decodeValue(rowOf({"u16"}), Regs{1, 2}).ok);
    EXPECT_FALSE(decodeValue(rowOf({"string 3"}), Regs{0x4142, 0x4344}).ok);
}

constexpr EntryStatus Ok = EntryStatus::ok;
// Text that does not parse as a number. A typed "nan" is a different matter and gives notFinite.
constexpr EntryStatus NaNumber = EntryStatus::notANumber;
constexpr EntryStatus Range = EntryStatus::outOfRange;

// For a refused entry the registers stay empty, which EntryRules checks as well.
struct EntryCase {
    RowShape row;
    const char* text; // UTF-8
    EntryStatus status;
    Regs registers; // written, for Ok
    // What the register holds now. A bit field needs it because the whole register is written: 15
    // into bits 4-7 of 0x1203 gives 0x12F3. Without it the entry ends in needsRegister.
    std::optional<uint16_t> current = std::nullopt;
};

// A unit is taken off only after a space, so "42 V" passes, "42V" does not, and the last A of
// "0x1A" stays a digit on a row measured in A. Hex is a number and not a bit pattern, so 0x8000 is
// 32768 and too large for i16. Scaling is undone before rounding and the range check: 25 with
// scale 0.1 and offset -40 is 65 / 0.1 = 650, while -0.04 at scale 0.1 is -0.4, rounds to 0 and
// passes, and -0.1 becomes -1 and is refused.
const EntryCase kEntryCases[] = {
    {{"u16"}, "65535", Ok, {0xFFFF}},
    {{"u16"}, "65536", Range, {}},
    {{"u16"}, "-1", Range, {}},
    {{"u16"}, "0x10", Ok, {0x0010}},
    {{"u16"}, "010", Ok, {10}}, // decimal, never octal
    {{"u16"}, "  42 ", Ok, {42}},
    {{"u16", ABCD, 1, 0, kAutoDecimals, "V"}, "42 V", Ok, {42}},
    {{"u16", ABCD, 1, 0, kAutoDecimals, "V"}, "42V", NaNumber, {}},
    {{"u16", ABCD, 1, 0, kAutoDecimals, "A"}, "0x1A", Ok, {0x001A}},
    {{"u16", ABCD, 1, 0, kAutoDecimals, "A"}, "0x1A A", Ok, {0x001A}},
    {{"u32", ABCD, 1, 0, kAutoDecimals, "1"}, "1835084901", Ok, {0x6D61, 0x2C65}},
    {{"u16", ABCD, 1, 0, kAutoDecimals, "V"}, "V", NaNumber, {}},
    {{"u16"}, "42 volts", NaNumber, {}},
    {{"u16"}, "12abc", NaNumber, {}},
    {{"u16"}, "", NaNumber, {}},
    {{"u16"}, "-", NaNumber, {}},
    {{"u16"}, "1e", NaNumber, {}},
    {{"u16"}, "0x", NaNumber, {}},
    {{"u16"}, "\xef\xbc\x91", NaNumber, {}}, // a full-width digit
    {{"u16"}, "12.5", Ok, {13}},             // the nearest raw value
    {{"u16"}, "1e3", Ok, {1000}},
    {{"u16"}, "99999999999999999999999", Range, {}},
    {{"i16"}, "-32768", Ok, {0x8000}},
    {{"i16"}, "-1", Ok, {0xFFFF}},
    {{"i16"}, "32768", Range, {}},
    {{"i16"}, "0x8000", Range, {}},
    {{"hex"}, "-1", Ok, {0xFFFF}},
    {{"hex"}, "0xffff", Ok, {0xFFFF}},
    {{"hex"}, "0x10000", Range, {}},
    {{"u32", CDAB}, "0x12345678", Ok, {0x5678, 0x1234}},
    {{"u32"}, "4294967296", Range, {}},
    {{"i32", BADC}, "-2", Ok, {0xFFFF, 0xFEFF}},
    {{"u64"}, "18446744073709551615", Ok, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
    {{"u64"}, "18446744073709551616", Range, {}},
    {{"u64"}, "0xFFFFFFFFFFFFFFFF", Ok, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
    {{"u64"}, "0x10000000000000000", Range, {}},
    {{"u64"}, "9007199254740993", Ok, {0x0020, 0x0000, 0x0000, 0x0001}},
    {{"i64"}, "-9223372036854775808", Ok, {0x8000, 0x0000, 0x0000, 0x0000}},
    {{"i64"}, "9223372036854775808", Range, {}},
    {{"i64"}, "-0", Ok, {0, 0, 0, 0}},
    // scale and offset undone, rounded to the nearest raw value, the range checked after
    {{"u16", ABCD, 0.1}, "12.3", Ok, {123}},
    {{"u16", ABCD, 0.1}, "12.34", Ok, {123}},
    {{"u16", ABCD, 0.1}, "12,3", Ok, {123}},
    {{"u16", ABCD, 0.1}, "6553.5", Ok, {65535}},
    {{"u16", ABCD, 0.1}, "6553.6", Range, {}},
    {{"u16", ABCD, 0.1}, "-0.04", Ok, {0}},
    {{"u16", ABCD, 0.1}, "-0.1", Range, {}},
    {{"u16", ABCD, 0.1}, "0x10", NaNumber, {}},
    {{"u16", ABCD, 0.1, -40}, "-40", Ok, {0}},
    {{"u16", ABCD, 0.1, -40}, "25", Ok, {650}},
    {{"u16", ABCD, 0.1, -40}, "-40.1", Range, {}},
    {{"i16", ABCD, 0.5}, "-0.75", Ok, {0xFFFE}}, // -1.5 rounds away from zero
    {{"u64", ABCD, 2}, "36893488147419103230", Range, {}},
    // floats
    {{"f32"}, "0,5", Ok, {0x3F00, 0x0000}},
    {{"f32"}, "-2.5e0", Ok, {0xC020, 0x0000}},
    {{"f32"}, "1e39", Range, {}},
    {{"f32"}, "nan", EntryStatus::notFinite, {}},
    {{"f32"}, "-Infinity", EntryStatus::notFinite, {}},
    {{"f32"}, "0x3F800000", NaNumber, {}},
    {{"f32", ABCD, 0.1}, "0.1", Ok, {0x3F80, 0x0000}},
    {{"f32", ABCD, 1e-10}, "1e30", Range, {}},
    {{"f64", CDAB}, "1e300", Ok, {0x759C, 0x8800, 0xE43C, 0x7E37}},
    {{"f64"}, "1e309", Range, {}},
    // bits
    {{"bit"}, "on", Ok, {1}},
    {{"bit"}, "TRUE", Ok, {1}},
    {{"bit"}, "0", Ok, {0}},
    {{"bit"}, "2", NaNumber, {}},
    // strings
    {{"string 2"}, "AB", Ok, {0x4142, 0x0000}},
    {{"string 2"}, "ABCD", Ok, {0x4142, 0x4344}},
    {{"string 2"}, "", Ok, {0x0000, 0x0000}},
    {{"string 2"}, " A ", Ok, {0x2041, 0x2000}},
    {{"string 2"}, "ABCDE", EntryStatus::tooLong, {}},
    {{"string 2"}, "\xc3\x84", EntryStatus::notAscii, {}},
    {{"string 2"}, "A\tB", EntryStatus::notAscii, {}},
    // bit fields keep the register's other bits
    {{"bits 4-7"}, "15", Ok, {0x12F3}, 0x1203},
    {{"bits 4-7"}, "0x3", Ok, {0xFF3F}, 0xFFFF},
    {{"bits 4-7"}, "16", Range, {}, 0x1203},
    {{"bits 15"}, "1", Ok, {0x8000}, 0x0000},
    {{"bits 4-7"}, "5", EntryStatus::needsRegister, {}},
};

// Holds for each case beyond its status: a refused entry hands back no registers that could be
// written by mistake, and a message is present exactly when the entry is refused.
TEST(ValueCodec, EntryRules) {
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(std::string(c.row.type) + " \"" + c.text + "\"");
        const EntryResult r = encodeEntry(rowOf(c.row), QString::fromUtf8(c.text), c.current);
        EXPECT_EQ(r.status, c.status) << r.message.toStdString();
        if (c.status == Ok) EXPECT_EQ(r.registers, c.registers);
        else EXPECT_TRUE(r.registers.empty());
        EXPECT_EQ(r.message.isEmpty(), c.status == Ok);
    }
}

TEST(ValueCodec, EntryMessagesQuoteTheText) {
    struct Case {
        RowShape row;
        const char* text;
        const char* message;
    };
    // The message quotes what was typed, not the raw value behind it: 6553.6, not 65536. The limit
    // for text counts characters, two to a register, so "string 2" holds 4.
    const Case cases[] = {
        {{"u16"}, "65536", "Value out of range: 65536"},
        {{"u16", ABCD, 0.1}, "6553.6", "Value out of range: 6553.6"},
        {{"u16"}, "abc", "Not a number: abc"},
        {{"f32"}, "inf", "NaN and infinity are not written: inf"},
        {{"string 2"}, "ABCDE", "Text too long: ABCDE (5 characters, the row holds 4)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeEntry(rowOf(c.row), QString::fromLatin1(c.text)).message,
                  QString::fromLatin1(c.message));
    // The text is a good number for the row, so the refusal comes from the flag alone. This
    // message names the row, "value", and not the text.
    DeviceRow readOnly = rowOf({"u16"});
    readOnly.writable = false;
    const EntryResult r = encodeEntry(readOnly, QStringLiteral("1"));
    EXPECT_EQ(r.status, EntryStatus::notWritable);
    EXPECT_EQ(r.message, QStringLiteral("Not writable: value"));
}

// Whatever the registers hold, the text shown types back to the same registers: the shown
// text loses nothing of a value that is not scaled, in every order.
TEST(ValueCodec, ShownTextTypesBackToTheSameRegisters) {
    std::mt19937_64 random(20240611);
    const char* types[] = {"u16", "i16", "hex", "u32", "i32", "f32", "u64", "i64", "f64"};
    for (const char* type : types) {
        for (RegisterOrder order : {ABCD, CDAB, BADC, DCBA}) {
            const DeviceRow row = rowOf({type, order});
            for (int i = 0; i < 2000; ++i) {
                // Round brackets matter: they make a vector of that many zeros, where braces would
                // be taken as a list of elements.
                Regs registers(std::size_t(registerCount(row.type)));
                for (uint16_t& r : registers) r = uint16_t(random());
                const uint16_t edges[] = {0x0000, 0xFFFF, 0x8000, 0x7FFF};
                // The first four passes replace the random registers with edge patterns; for i16
                // they are 0, -1, the smallest and the largest value.
                if (i < 4) std::fill(registers.begin(), registers.end(), edges[i]);
                const DecodedValue v = decodeValue(row, registers);
                // Many bit patterns are NaN but all would show one text, and encodeEntry refuses
                // it, so there is no way back to the registers.
                if (std::isnan(v.number)) continue;
                const EntryResult r = encodeEntry(row, v.text);
                ASSERT_EQ(r.status, Ok) << type << " " << v.text.toStdString();
                ASSERT_EQ(r.registers, registers) << type << " " << v.text.toStdString();
            }
        }
    }
}

// A scaled value typed as shown writes the raw value it was read from.
TEST(ValueCodec, ScaledTextTypesBackToTheSameRaw) {
    // Each shape shows enough decimals to tell neighbouring raw values apart. At scale 0.1, raw
    // 1234 shows as 123.4 and comes back; shown without decimals it would be 123 and come back as
    // 1230.
    const RowShape shapes[] = {
        {"u16", ABCD, 0.1}, {"i16", ABCD, 0.01, 5}, {"u32", CDAB, 0.001, -40},
        {"i32", DCBA, 0.1, 0, 1}, {"u16", ABCD, 2.5}, {"i16", ABCD, -0.1},
    };
    for (const RowShape& shape : shapes) {
        const DeviceRow row = rowOf(shape);
        // Running past 65535 brings the second register of the 32-bit rows into play, so their
        // orders are tested with both registers in use.
        for (uint32_t raw = 0; raw < 70000; raw += 7) {
            const Regs registers = registersOfRaw(row, raw);
            const DecodedValue v = decodeValue(row, registers);
            const EntryResult r = encodeEntry(row, v.text);
            ASSERT_EQ(r.status, Ok) << shape.type << " " << v.text.toStdString();
            ASSERT_EQ(r.registers, registers) << shape.type << " " << v.text.toStdString();
        }
    }
}

// The steps shown depend on the row: the order line appears for values of several registers, the
// scaling line when there is a scale or offset to apply. A negative offset is written as a
// subtraction, as in -2 × 0.5 - 40 = -41. A wrong register count gives a sentence that says so.
TEST(ValueCodec, ExplainsTheWayFromRegistersToValue) {
    struct Case {
        RowShape row;
        Regs registers;
        const char* explained; // UTF-8
    };
    const Case cases[] = {
        {{"f32", CDAB, 0.1, 0, kAutoDecimals, "kW"},
         {0x0000, 0x3F80},
         "registers 0x0000 0x3F80\n"
         "CDAB: register n holds C D, register n+1 holds A B\n"
         "bytes A-D: 3F 80 00 00\n"
         "0x3F800000 as f32 = 1.0\n"
         "× 0.1 + 0 = 0.1 kW"},
        {{"u64", CDAB},
         {0x0708, 0x0506, 0x0304, 0x0102},
         "registers 0x0708 0x0506 0x0304 0x0102\n"
         "GHEFCDAB: register n holds G H, register n+1 holds E F, register n+2 holds C D, "
         "register n+3 holds A B\n"
         "bytes A-H: 01 02 03 04 05 06 07 08\n"
         "0x0102030405060708 as u64 = 72623859790382856"},
        {{"i32", BADC, 1, 0, 2, "A"},
         {0xFFFF, 0xFEFF},
         "registers 0xFFFF 0xFEFF\n"
         "BADC: register n holds B A, register n+1 holds D C\n"
         "bytes A-D: FF FF FF FE\n"
         "0xFFFFFFFE as i32 = -2.00 A"},
        {{"u16", ABCD, 1, 0, kAutoDecimals, "V"}, {0x0102}, "registers 0x0102\n0x0102 as u16 = 258 V"},
        {{"i16", ABCD, 0.5, -40}, {0xFFFE}, "registers 0xFFFE\n0xFFFE as i16 = -2\n× 0.5 - 40 = -41"},
        {{"bits 4-7"}, {0x12F3}, "registers 0x12F3\n0x12F3 bits 4-7 = 15"},
        {{"string 2"}, {0x4142, 0x4300}, "registers 0x4142 0x4300\nbytes: 41 42 43 00\nas string 2 = \"ABC\""},
        {{"bit"}, {1}, "coil on = 1"},
        {{"f32"}, {0x3F80}, "1 registers for the type f32, which takes 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.type);
        // The expected text holds the sign ×, which takes two bytes in UTF-8; reading it as
        // Latin-1 would give two wrong characters.
        EXPECT_EQ(explainValue(rowOf(c.row), c.registers), QString::fromUtf8(c.explained));
    }
}

} // namespace
} // namespace tarvolin
