// Values through the Devices window against the simulator's measuring module on a
// pseudo-terminal: the byte orders of its test registers read and written back, writes with
// functions 5, 6 and 16 that reach the module and read back, a bit field written with the
// other bits of its register read first (Close letting both finish), a write the module
// refuses, a write answered too late judged by its read back, Close letting a write finish and
// quitting reporting it not done, and a value typed while a connect that fails is pending.
#include "workbench_fixture.h"

#include "tests/support/test_times.h"
#include "tests/support/unanswered_listener.h"

namespace tarvolin::test {
namespace {

using sim::ModuleTable;

uint16_t moduleRegister(sim::Simulator& s, ModuleTable table, uint16_t address) {
    return s.withModule([&](sim::MeasuringModule& m) { return m.value(table, address); });
}
std::vector<uint16_t> moduleRegisters(sim::Simulator& s, uint16_t address, int count) {
    std::vector<uint16_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(moduleRegister(s, ModuleTable::holdingRegisters, uint16_t(address + i)));
    return v;
}

DeviceRow writableRow(const QString& name, uint16_t address, DeviceValueType type,
                      RegisterOrder order, RegisterTable table = RegisterTable::holdingRegister) {
    DeviceRow r;
    r.name = name;
    r.table = table;
    r.address = address;
    r.type = type;
    r.order = hasOrder(type) ? order : RegisterOrder::abcd;
    r.writable = true;
    return r;
}

// The function codes of the requests to the module since `from`.
std::vector<int> moduleFunctions(const TrafficLog& log, uint64_t from) {
    std::vector<int> functions;
    log.forEach(from, log.endSeq(), [&](const TrafficRecord& r) {
        if (!r.isAnswer() && r.bytes.size() >= 2 && r.bytes[0] == sim::kModuleUnit)
            functions.push_back(r.bytes[1]);
    });
    return functions;
}

// The codec's table: each value in each order, as the module's fixed test registers hold it.
struct OrderCase {
    ValueKind kind;
    RegisterOrder order;
    const char* text;
    uint16_t testAddress; // where the module holds the value in this order
};
const OrderCase kOrderCases[] = {
    {ValueKind::f32, RegisterOrder::abcd, "1.0", 100},
    {ValueKind::f32, RegisterOrder::cdab, "1.0", 102},
    {ValueKind::f32, RegisterOrder::badc, "1.0", 104},
    {ValueKind::f32, RegisterOrder::dcba, "1.0", 106},
    {ValueKind::f64, RegisterOrder::abcd, "-2.5", 108},
    {ValueKind::f64, RegisterOrder::cdab, "-2.5", 112},
    {ValueKind::f64, RegisterOrder::badc, "-2.5", 116},
    {ValueKind::f64, RegisterOrder::dcba, "-2.5", 120},
    {ValueKind::u64, RegisterOrder::abcd, "72623859790382856", 124}, // 0x0102030405060708
    {ValueKind::u64, RegisterOrder::cdab, "72623859790382856", 128},
    {ValueKind::u64, RegisterOrder::badc, "72623859790382856", 132},
    {ValueKind::u64, RegisterOrder::dcba, "72623859790382856", 136},
};

using WorkbenchValues = WorkbenchFixture;

TEST_F(WorkbenchValues, EveryByteOrderReadsTheModulesTestValuesAndWritesThemBack) {
    openOnPty();
    // The test registers as the module's map reads them, and a writable row for each case:
    // floats on the power setpoint's two registers, 64-bit values on the first four of the
    // name, both of which take any value.
    WorkbenchDevice device = moduleDevice(moduleRows(ModuleTable::holdingRegisters), 100);
    std::vector<int> written;
    for (const OrderCase& c : kOrderCases) {
        const DeviceValueType type{c.kind};
        const QString name = QStringLiteral("Write %1 %2")
                                 .arg(typeName(type), orderName(c.order, registerCount(type)));
        written.push_back(int(device.rows.size()));
        device.rows.push_back(writableRow(name, c.kind == ValueKind::f32 ? 2 : 4, type, c.order));
    }
    openDevices({device});
    const DeviceRowsModel* rows = devices()->rowsOf(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return allRowsRead(0); }, 10000));

    for (std::size_t i = 0; i < std::size(kOrderCases); ++i) {
        const OrderCase& c = kOrderCases[i];
        const DeviceValueType type{c.kind};
        const int count = registerCount(type);
        const QString what = orderName(c.order, count) + QLatin1Char(' ') + typeName(type);
        SCOPED_TRACE(what.toStdString());
        // Read: the module's test row of this order shows the value.
        int testRow = -1;
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->row(r).address == c.testAddress && !rows->row(r).writable) testRow = r;
        ASSERT_GE(testRow, 0);
        EXPECT_EQ(rows->valueText(testRow), QString::fromLatin1(c.text));
        // Written back through the window: the registers the module holds now are those of its
        // test value in the same order, and the row reads back what was typed.
        const DevicePoller::WriteOutcome out =
            typedAndWritten(0, written[i], QString::fromLatin1(c.text));
        EXPECT_EQ(out.kind, DevicePoller::WriteOutcome::Kind::readBack) << out.text.toStdString();
        EXPECT_EQ(moduleRegisters(*station, rows->row(written[i]).address, count),
                  moduleRegisters(*station, c.testAddress, count));
        EXPECT_EQ(rows->valueText(written[i]), QString::fromLatin1(c.text));
        EXPECT_FALSE(rows->awaitingReadBack(written[i]));
    }
    EXPECT_TRUE(messages.empty());
}

struct WriteCase {
    const char* row;
    const char* text;
    int function;             // what goes on the line
    ModuleTable table;
    uint16_t address;
    std::vector<uint16_t> module; // what the module holds afterwards
    DevicePoller::WriteOutcome::Kind outcome;
    const char* shown;        // the row's value afterwards
};

TEST_F(WorkbenchValues, WritesReachTheModuleWithTheRowsFunctionAndReadBack) {
    TMainForm& f = openOnPty();
    std::vector<DeviceRow> rows = moduleRows(ModuleTable::coils, true);
    openDevices({moduleDevice(rows, 200)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return allRowsRead(0); }, 10000));
    // 12.5 as a float is 0x41480000; the power setpoint keeps its low word first.
    const WriteCase cases[] = {
        {"Relay output 1", "on", 5, ModuleTable::coils, 0, {1},
         DevicePoller::WriteOutcome::Kind::readBack, "1"},
        {"Relay output 1", "0", 5, ModuleTable::coils, 0, {0},
         DevicePoller::WriteOutcome::Kind::readBack, "0"},
        {"CT ratio", "200", 6, ModuleTable::holdingRegisters, 0, {200},
         DevicePoller::WriteOutcome::Kind::readBack, "200 A/A"},
        {"Power setpoint", "12.5", 16, ModuleTable::holdingRegisters, 2, {0x0000, 0x4148},
         DevicePoller::WriteOutcome::Kind::readBack, "12.5 kW"},
        // Outside the module's range for the setting: refused with exception 3, the row shows
        // what the module holds.
        {"CT ratio", "0", 6, ModuleTable::holdingRegisters, 0, {200},
         DevicePoller::WriteOutcome::Kind::notWritten, "200 A/A"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " = " + c.text);
        const uint64_t from = f.traffic().endSeq();
        const DevicePoller::WriteOutcome out =
            typedAndWritten(0, rowNamed(0, QString::fromLatin1(c.row)), QString::fromLatin1(c.text));
        EXPECT_EQ(out.kind, c.outcome) << out.text.toStdString();
        const std::vector<int> sent = moduleFunctions(f.traffic(), from);
        EXPECT_NE(std::find(sent.begin(), sent.end(), c.function), sent.end());
        for (std::size_t i = 0; i < c.module.size(); ++i)
            EXPECT_EQ(moduleRegister(*station, c.table, uint16_t(c.address + i)), c.module[i]);
        EXPECT_EQ(devices()->rowsOf(0)->valueText(rowNamed(0, QString::fromLatin1(c.row))),
                  QString::fromLatin1(c.shown));
        if (c.outcome == DevicePoller::WriteOutcome::Kind::notWritten) {
            EXPECT_TRUE(out.text.endsWith(QStringLiteral("exception (5): 3 illegal data value")))
                << out.text.toStdString();
        }
    }
    // A value the row's type cannot take is refused where it was typed; nothing is sent.
    const uint64_t from = f.traffic().endSeq();
    const DevicePoller::WriteOutcome refused =
        typedAndWritten(0, rowNamed(0, QStringLiteral("CT ratio")), QStringLiteral("70000"));
    EXPECT_EQ(refused.kind, DevicePoller::WriteOutcome::Kind::refused);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages.front().text.startsWith(QStringLiteral("Energy meter: CT ratio: ")))
        << messages.front().text.toStdString();
    const std::vector<int> sent = moduleFunctions(f.traffic(), from);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](int fc) { return fc == 5 || fc == 6 || fc == 16; }),
              0);
}

TEST_F(WorkbenchValues, ABitFieldReadsItsRegisterFirstAndKeepsItsOtherBits) {
    TMainForm& f = openOnPty();
    // CT ratio 100 is 0x0064: bits 0-3 hold 4, the others 0x0060.
    WorkbenchDevice device = moduleDevice(
        {writableRow(QStringLiteral("CT ratio bits 0-3"), 0,
                     DeviceValueType{ValueKind::bitField, 0, 0, 3}, RegisterOrder::abcd),
         writableRow(QStringLiteral("CT ratio bits 4-7"), 0,
                     DeviceValueType{ValueKind::bitField, 0, 4, 7}, RegisterOrder::abcd)});
    openDevices({device});
    // Not polled: its window is closed; the write is the first the device is asked.
    devices()->close();
    ASSERT_TRUE(devices()->rowsOf(0)->lastRead(0).empty());
    const DevicePoller::WriteOutcome out = typedAndWritten(0, 0, QStringLiteral("9"));
    EXPECT_EQ(out.kind, DevicePoller::WriteOutcome::Kind::readBack) << out.text.toStdString();
    EXPECT_EQ(moduleRegister(*station, ModuleTable::holdingRegisters, 0), 0x0069);
    EXPECT_EQ(devices()->rowsOf(0)->valueText(0), QStringLiteral("9"));

    // Typed just before Close, answers late but in time: the register's read is part of the
    // write, and Close lets both go on the line.
    ASSERT_TRUE(devices()->rowsOf(0)->lastRead(1).empty());
    station->setFaults({.delayMs = 60});
    const std::size_t before = outcomes.size();
    type(0, 1, QStringLiteral("3"));
    control<QPushButton>("BTClose")->click();
    EXPECT_TRUE(f.linkClosing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.connectionOpen(); }, 10000));
    ASSERT_EQ(outcomes.size(), before + 1);
    // Written; its read back, a read, went with Close.
    EXPECT_EQ(outcomes.back().kind, DevicePoller::WriteOutcome::Kind::notReadBack)
        << outcomes.back().text.toStdString();
    EXPECT_EQ(moduleRegister(*station, ModuleTable::holdingRegisters, 0), 0x0039);
}

TEST_F(WorkbenchValues, AWriteAnsweredTooLateIsJudgedByItsReadBack) {
    openOnPty();
    openDevices({moduleDevice(moduleRows(ModuleTable::holdingRegisters), 200)});
    // Not polled: the writes and their reads back are all the module is asked.
    devices()->close();
    const DeviceRowsModel* rows = devices()->rowsOf(0);
    const int ct = rowNamed(0, QStringLiteral("CT ratio"));
    // Every answer 150 ms late: in time for the station, too late for a request of the
    // workbench (the answer's wire time and 100 ms), and come before the next may go (twice
    // that time-out after it).
    station->setFaults({.delayMs = 150});
    // Its read back too late as well: the module did it, but nothing says so.
    const DevicePoller::WriteOutcome unconfirmed = typedAndWritten(0, ct, QStringLiteral("300"));
    EXPECT_EQ(unconfirmed.kind, DevicePoller::WriteOutcome::Kind::notConfirmed)
        << unconfirmed.text.toStdString();
    EXPECT_EQ(unconfirmed.text,
              QStringLiteral("Energy meter: CT ratio: 300 A/A not confirmed: time-out (-1), not "
                             "read back (time-out (-1))"))
        << unconfirmed.text.toStdString();
    EXPECT_EQ(moduleRegister(*station, ModuleTable::holdingRegisters, 0), 300);
    // The row shows nothing the module did not send.
    EXPECT_FALSE(rows->awaitingReadBack(ct));
    EXPECT_EQ(rows->statusText(ct), QStringLiteral("time-out (-1)"));

    // The write's answer late, its read back in time: the module holds what was written.
    const std::size_t before = outcomes.size();
    type(0, ct, QStringLiteral("400"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return moduleRegister(*station, ModuleTable::holdingRegisters, 0) == 400; }, 10000));
    station->setFaults({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() > before; }, 10000));
    EXPECT_EQ(outcomes.back().kind, DevicePoller::WriteOutcome::Kind::readBack)
        << outcomes.back().text.toStdString();
    EXPECT_EQ(outcomes.back().text,
              QStringLiteral("Energy meter: CT ratio: 400 A/A written and read back"))
        << outcomes.back().text.toStdString();
    EXPECT_EQ(rows->valueText(ct), QStringLiteral("400 A/A"));
    EXPECT_EQ(rows->statusText(ct), QString());
    EXPECT_TRUE(messages.empty());
}

TEST_F(WorkbenchValues, CloseLetsAWriteFinishAndQuittingReportsItNotDone) {
    TMainForm& f = openOnPty();
    openDevices({moduleDevice(moduleRows(ModuleTable::holdingRegisters), 200)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return allRowsRead(0); }, 10000));
    // Answers come late, but in time for a write.
    station->setFaults({.delayMs = 60});
    const int ct = rowNamed(0, QStringLiteral("CT ratio"));
    type(0, ct, QStringLiteral("300"));
    control<QPushButton>("BTClose")->click();
    // Close waits for the write the user typed, and the window stays live meanwhile.
    EXPECT_TRUE(f.linkClosing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.connectionOpen(); }, 10000));
    ASSERT_EQ(outcomes.size(), 1u);
    // Written; its read back, a read, went with Close.
    EXPECT_EQ(outcomes.back().kind, DevicePoller::WriteOutcome::Kind::notReadBack)
        << outcomes.back().text.toStdString();
    EXPECT_EQ(moduleRegister(*station, ModuleTable::holdingRegisters, 0), 300);

    // Open again, type, and quit at once: the window asks, then reports the change not done.
    control<QPushButton>("BTOpen")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.connectionOpen(); }, 10000));
    type(0, ct, QStringLiteral("400"));
    f.close();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.front().text,
              QStringLiteral("1 changes have not been written to the device. Quit anyway?"));
    form.reset();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes.back().kind, DevicePoller::WriteOutcome::Kind::notWritten);
    EXPECT_TRUE(outcomes.back().text.endsWith(QStringLiteral("not written: cancelled (-9)")))
        << outcomes.back().text.toStdString();
    EXPECT_EQ(moduleRegister(*station, ModuleTable::holdingRegisters, 0), 300);
}

// A value typed while Open still connects waits for the connect; the connect fails, the window
// closes the line again, and the value is reported not written: Close does not wait for it.
TEST_F(WorkbenchValues, AValueTypedWhileAConnectFailsIsReportedAndCloseFinishes) {
    // An address where the connect is never answered: it fails after its short time-out.
    UnansweredListener nobody;
    ASSERT_TRUE(nobody.ok());
    form = std::make_unique<TMainForm>(dir.filePath(QStringLiteral("tarvolin.ini")));
    form->deviceLink->setTimes(testTimes);
    openDevices({moduleDevice(moduleRows(ModuleTable::holdingRegisters), 200)});
    control<TRadioGroup>("RG_Ser_IP")->setItemIndex(1);
    control<QLineEdit>("ED_IP")->setText(QString::fromStdString(nobody.address()));
    auto* open = control<QPushButton>("BTOpen");
    open->click();
    ASSERT_FALSE(form->connectionOpen());
    ASSERT_FALSE(open->isEnabled());
    const int ct = rowNamed(0, QStringLiteral("CT ratio"));
    type(0, ct, QStringLiteral("300"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.empty(); }, 10000));
    EXPECT_EQ(outcomes.back().kind, DevicePoller::WriteOutcome::Kind::notWritten);
    EXPECT_EQ(outcomes.back().text,
              QStringLiteral("Energy meter: CT ratio not written: time-out (-1)"))
        << outcomes.back().text.toStdString();
    EXPECT_FALSE(devices()->rowsOf(0)->awaitingReadBack(ct));
    EXPECT_TRUE(QTest::qWaitFor([&] { return open->isEnabled(); }, 5000));
    EXPECT_FALSE(form->linkClosing());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Can't connect to ")))
        << messages[0].text.toStdString();
}

} // namespace
} // namespace tarvolin::test
