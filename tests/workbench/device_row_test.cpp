/*
 * Checks the names, addresses and rules of a device row against tables of cases with fixed
 * expected results. Where a thing has two forms, the tests go both ways: bytes into registers and
 * back, a type to its text and back, a wire address to its shown number and back. Refused input
 * must give an empty optional, and for names a text that says why. The tests share no state, and
 * the row rules start from a fresh valid row for each case.
 */
#include "workbench/device_row.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tarvolin {
namespace {

// An order's name is its letters as they come on the wire: moving the letters themselves
// through the order must spell the name.
TEST(RegisterOrder, NamesSpellTheBytesOnTheWire) {
    // Moves the bytes A, B, C and so on into registers and reads the registers high byte first.
    // For cdab with two registers the words must be 0x4344 and 0x4142, which spells CDAB. Four
    // registers take eight letters, so each order is tried at both widths.
    for (const RegisterOrderInfo& o : registerOrders()) {
        for (int registers : {2, 4}) {
            std::vector<uint8_t> letters;
            for (int i = 0; i < 2 * registers; ++i) letters.push_back(uint8_t('A' + i));
            // Full size and zeroed beforehand: a byte that the move left out would stand in the
            // name as a NUL and fail the comparison.
            std::vector<uint16_t> words(std::size_t(registers), 0);
            registersFromValueBytes(letters, o.order, words);
            QString wire;
            for (uint16_t w : words) wire += QChar(w >> 8) + QString(QChar(w & 0xFF));
            EXPECT_EQ(wire, orderName(o.order, registers));
            std::vector<uint8_t> back(letters.size(), 0);
            // The way back has to undo the way out under the same order, since either function
            // could look right alone and still disagree with the other.
            valueBytesFromRegisters(words, o.order, back);
            EXPECT_EQ(back, letters) << orderName(o.order, registers).toStdString();
        }
    }
}

TEST(RegisterOrder, RulesAUserCanMatchToTheManual) {
    const std::pair<RegisterOrder, const char*> rules[] = {
        {RegisterOrder::abcd, "ABCD: register n holds A B, register n+1 holds C D"},
        {RegisterOrder::cdab, "CDAB: register n holds C D, register n+1 holds A B"},
        {RegisterOrder::badc, "BADC: register n holds B A, register n+1 holds D C"},
        {RegisterOrder::dcba, "DCBA: register n holds D C, register n+1 holds B A"},
    };
    // The whole sentence is compared, so a change of wording in orderRule needs the same change
    // here.
    for (const auto& [order, rule] : rules) EXPECT_EQ(orderRule(order, 2), QString::fromLatin1(rule));
    // badc swaps the two bytes inside a register and leaves the registers in their places: A B
    // becomes B A in register n, and G H becomes H G in register n+3.
    EXPECT_EQ(orderRule(RegisterOrder::badc, 4),
              QStringLiteral("BADCFEHG: register n holds B A, register n+1 holds D C, "
                             "register n+2 holds F E, register n+3 holds H G"));
}

// Case does not matter, nor do blanks around the name, and an alias may join its words with a
// hyphen, an underscore or a blank. An alias does not depend on the width, but letters must fit
// the number of registers.
TEST(RegisterOrder, NamesAndAliasesRead) {
    struct Case {
        const char* text;
        int registers;
        std::optional<RegisterOrder> order; // nullopt: refused
        const char* errorHas;               // a part of the refusal
    };
    const Case cases[] = {
        {"ABCD", 2, RegisterOrder::abcd, nullptr},
        {"cdab", 2, RegisterOrder::cdab, nullptr},
        {" BADC ", 2, RegisterOrder::badc, nullptr},
        {"DCBA", 2, RegisterOrder::dcba, nullptr},
        {"ABCDEFGH", 4, RegisterOrder::abcd, nullptr},
        {"GHEFCDAB", 4, RegisterOrder::cdab, nullptr},
        {"badcfehg", 4, RegisterOrder::badc, nullptr},
        {"HGFEDCBA", 4, RegisterOrder::dcba, nullptr},
        {"big-endian", 2, RegisterOrder::abcd, nullptr},
        {"Big Endian", 4, RegisterOrder::abcd, nullptr},
        {"word-swapped", 2, RegisterOrder::cdab, nullptr},
        {"word_swap", 4, RegisterOrder::cdab, nullptr},
        {"byte swapped", 2, RegisterOrder::badc, nullptr},
        {"byte-and-word-swapped", 4, RegisterOrder::dcba, nullptr},
        // the other width's letters are not guessed
        {"CDAB", 4, std::nullopt, "GHEFCDAB"},
        {"ABCDEFGH", 2, std::nullopt, "ABCD, CDAB, BADC or DCBA"},
        // names that mean different orders to different manuals
        {"little-endian", 2, std::nullopt, "write the order by its letters, ABCD, CDAB, BADC or DCBA"},
        {"Little Endian", 4, std::nullopt, "HGFEDCBA"},
        {"mid-little-endian", 2, std::nullopt, "different orders"},
        {"swapped", 2, std::nullopt, "different orders"},
        {"ACBD", 2, std::nullopt, "unknown byte order \"ACBD\""},
        {"", 2, std::nullopt, "unknown byte order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const OrderNameResult r = orderFromName(QString::fromLatin1(c.text), c.registers);
        // Compares two optionals, so a refusal must leave the order empty rather than fall back to
        // some default.
        EXPECT_EQ(r.order, c.order);
        if (c.errorHas) EXPECT_TRUE(r.error.contains(QLatin1String(c.errorHas))) << r.error.toStdString();
        else EXPECT_TRUE(r.error.isEmpty());
    }
}

TEST(ValueTypeNames, ReadAndWrittenTheSame) {
    struct Case {
        const char* text;
        DeviceValueType type;
        int registers;
    };
    // The braces hold the kind, then the registers of a string, then the first and last bit of a
    // bit field. A bit field therefore passes 0 for the string length, and "bits 15" is the range
    // 15 to 15. The texts are the spelling typeName gives, because they are compared on the way
    // back too.
    const Case cases[] = {
        {"bit", {ValueKind::bit}, 1},
        {"u16", {ValueKind::u16}, 1},
        {"i16", {ValueKind::i16}, 1},
        {"hex", {ValueKind::hex}, 1},
        {"u32", {ValueKind::u32}, 2},
        {"i32", {ValueKind::i32}, 2},
        {"f32", {ValueKind::f32}, 2},
        {"u64", {ValueKind::u64}, 4},
        {"i64", {ValueKind::i64}, 4},
        {"f64", {ValueKind::f64}, 4},
        {"string 1", {ValueKind::string, 1}, 1},
        {"string 123", {ValueKind::string, 123}, 123},
        {"bits 4-7", {ValueKind::bitField, 0, 4, 7}, 1},
        {"bits 15", {ValueKind::bitField, 0, 15, 15}, 1},
        {"bits 0-15", {ValueKind::bitField, 0, 0, 15}, 1},
    };
    for (const Case& c : cases) {
        const TypeNameResult r = typeFromName(QString::fromLatin1(c.text));
        // Has to stop the test on failure, because the lines below dereference r.type.
        ASSERT_TRUE(r.type) << c.text << ": " << r.error.toStdString();
        EXPECT_EQ(*r.type, c.type) << c.text;
        EXPECT_EQ(typeName(*r.type), QString::fromLatin1(c.text));
        EXPECT_EQ(registerCount(*r.type), c.registers) << c.text;
    }
    // A range of one bit is read but written in its short form, so it cannot stand in the table
    // above, where the text must come back unchanged.
    EXPECT_EQ(typeName(*typeFromName(QStringLiteral("bits 3-3")).type), QStringLiteral("bits 3"));
    // Unlike the name of an order, the name of a type is taken exactly: "U16" and "u16 " are
    // refused. The numbers lie just past the limits: a string has 1 to 123 registers, a bit field
    // lies within bits 0 to 15 with the lower one first.
    const char* refused[] = {"float", "U16", "u16 ", "string", "string 0", "string 124",
                             "string x", "bits", "bits 7-4", "bits 16", "bits 4-", "bits -4",
                             "bits 4-7-9", "string 01x", ""};
    for (const char* text : refused) {
        const TypeNameResult r = typeFromName(QString::fromLatin1(text));
        EXPECT_FALSE(r.type) << text;
        EXPECT_FALSE(r.error.isEmpty()) << text;
    }
}

TEST(DeviceRow, ShownAddressBothWays) {
    // shown needs more than 16 bits: wire address 65535 in base one is shown as 65536.
    struct Case {
        uint16_t wire;
        AddressBase base;
        uint32_t shown;
    };
    const Case cases[] = {{0, AddressBase::zero, 0},     {0, AddressBase::one, 1},
                          {99, AddressBase::one, 100},   {65535, AddressBase::zero, 65535},
                          {65535, AddressBase::one, 65536}};
    for (const Case& c : cases) {
        EXPECT_EQ(shownAddress(c.wire, c.base), c.shown);
        EXPECT_EQ(addressFromShown(c.shown, c.base), c.wire);
        EXPECT_EQ(addressFromShownText(QString::number(c.shown), c.base), c.wire);
    }
    // These lie just outside the range of their base: 0 in base one would be wire address -1,
    // while 65536 in base zero and 65537 in base one would both be wire address 65536.
    EXPECT_EQ(addressFromShown(0, AddressBase::one), std::nullopt);
    EXPECT_EQ(addressFromShown(65536, AddressBase::zero), std::nullopt);
    EXPECT_EQ(addressFromShown(65537, AddressBase::one), std::nullopt);
    EXPECT_EQ(addressFromShown(-1, AddressBase::zero), std::nullopt);
    // The text form takes plain digits, so a sign, a point, a hex prefix or a leading blank is
    // refused. 1234567 is all digits but far past the last address.
    for (const char* text : {"", "-1", "+5", "1.0", "0x10", " 5", "1234567"})
        EXPECT_EQ(addressFromShownText(QString::fromLatin1(text), AddressBase::zero), std::nullopt) << text;
}

TEST(DeviceRow, RulesEveryRowKeeps) {
    // Passes as it stands, so whatever a case changes is the cause of the problem found.
    const auto good = [] {
        DeviceRow row;
        row.name = QStringLiteral("Power");
        row.table = RegisterTable::holdingRegister;
        row.type = {ValueKind::f32};
        row.order = RegisterOrder::cdab;
        row.scale = 0.1;
        row.writable = true;
        return row;
    };
    EXPECT_EQ(checkRow(good()), std::nullopt);
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; a case that
        // needed a capture would not compile.
        void (*change)(DeviceRow&);
        RowField field;
    };
    // Some cases reset the order and the scale that good() sets, so that the leftovers do not
    // break a second rule and hide the field under test. "order of a u16" and "scaled hex" rely on
    // a leftover instead: cdab and 0.1 are what must be refused there. An f32 at 65535 fails
    // because its second register would be 65536.
    const Case cases[] = {
        {"no name", [](DeviceRow& r) { r.name = QStringLiteral("  "); }, RowField::name},
        {"long name", [](DeviceRow& r) { r.name = QString(81, QLatin1Char('x')); }, RowField::name},
        {"tab in name", [](DeviceRow& r) { r.name = QStringLiteral("a\tb"); }, RowField::name},
        {"zero-width space in name", [](DeviceRow& r) { r.name = QStringLiteral("a\u200Bb"); }, RowField::name},
        {"byte order mark in name", [](DeviceRow& r) { r.name = QStringLiteral("\uFEFFPower"); }, RowField::name},
        {"half a surrogate pair", [](DeviceRow& r) { r.name = QString(QChar(0xD800)) + QLatin1Char('x'); }, RowField::name},
        {"direction mark in unit", [](DeviceRow& r) { r.unit = QStringLiteral("kW\u200E"); }, RowField::unit},
        {"bit in a register", [](DeviceRow& r) { r.type = {ValueKind::bit}; r.order = {}; r.scale = 1; }, RowField::type},
        {"f32 in a coil", [](DeviceRow& r) { r.table = RegisterTable::coil; }, RowField::type},
        {"bit field in a discrete input",
         [](DeviceRow& r) { r.table = RegisterTable::discreteInput; r.type = {ValueKind::bitField, 0, 1, 2}; },
         RowField::type},
        {"past the last register", [](DeviceRow& r) { r.address = 65535; }, RowField::address},
        {"order of a u16", [](DeviceRow& r) { r.type = {ValueKind::u16}; }, RowField::order},
        {"scale 0", [](DeviceRow& r) { r.scale = 0; }, RowField::scale},
        {"scale inf", [](DeviceRow& r) { r.scale = std::numeric_limits<double>::infinity(); }, RowField::scale},
        {"offset NaN", [](DeviceRow& r) { r.offset = std::numeric_limits<double>::quiet_NaN(); }, RowField::offset},
        {"scaled hex", [](DeviceRow& r) { r.type = {ValueKind::hex}; r.order = {}; }, RowField::scale},
        {"offset on a string",
         [](DeviceRow& r) { r.type = {ValueKind::string, 2}; r.order = {}; r.scale = 1; r.offset = 3; },
         RowField::offset},
        {"decimals 16", [](DeviceRow& r) { r.decimals = 16; }, RowField::decimals},
        {"long unit", [](DeviceRow& r) { r.unit = QString(33, QLatin1Char('W')); }, RowField::unit},
        {"written input register", [](DeviceRow& r) { r.table = RegisterTable::inputRegister; }, RowField::writable},
    };
    for (const Case& c : cases) {
        DeviceRow row = good();
        c.change(row);
        const std::optional<RowProblem> problem = checkRow(row);
        ASSERT_TRUE(problem) << c.what;
        // Only the field is compared; the message is printed on failure and may be reworded
        // freely.
        EXPECT_EQ(problem->field, c.field) << c.what << ": " << problem->message.toStdString();
    }
    // Letters outside ASCII are welcome. The last character of the name takes a surrogate pair in
    // a QString, which passes when whole, whereas half a pair is refused above.
    DeviceRow wide = good();
    wide.name = QStringLiteral("Zähler \U0001F50C");
    wide.unit = QStringLiteral("m³");
    EXPECT_EQ(checkRow(wide), std::nullopt);
    DeviceRow last = good();
    last.address = 65534; // its two registers are 65534 and 65535
    EXPECT_EQ(checkRow(last), std::nullopt);
}

TEST(DeviceRow, TablesHoldTheirTypes) {
    // Walks valueKinds() instead of a list of its own, so a kind added there is tested at once and
    // is expected in the two register tables only.
    for (const ValueKindInfo& k : valueKinds()) {
        EXPECT_EQ(allowedInTable(k.kind, RegisterTable::coil), k.kind == ValueKind::bit) << k.name;
        EXPECT_EQ(allowedInTable(k.kind, RegisterTable::discreteInput), k.kind == ValueKind::bit) << k.name;
        EXPECT_EQ(allowedInTable(k.kind, RegisterTable::holdingRegister), k.kind != ValueKind::bit) << k.name;
        EXPECT_EQ(allowedInTable(k.kind, RegisterTable::inputRegister), k.kind != ValueKind::bit) << k.name;
    }
}

} // namespace
} // namespace tarvolin
