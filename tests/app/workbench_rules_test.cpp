// The Devices window's rules without a window or a line: when a request fits between the
// station's ticks, its time-outs and worst case on each carrier, the request sizes a slow line
// allows, the devices' turns, a device's health and the texts of results, a row from the
// dialog's fields, a device row's value-log line, and what a device's rows model shows.
#include "app/pages/device_health.h"
#include "app/pages/device_poll_timing.h"
#include "app/pages/device_poller.h"
#include "app/pages/device_row_texts.h"
#include "app/pages/device_rows_model.h"
#include "app/pages/device_value_log.h"

#include <QColor>
#include <gtest/gtest.h>

namespace tarvolin {
namespace {

LineTiming line(LineCarrier carrier, uint32_t baud, ProtocolTimes times = {}) {
    return LineTiming{carrier, baud, times};
}

struct TimingCase {
    const char* what;
    LineTiming line;
    RequestShape shape;
    uint32_t answerMs; // the time-out the request is tried with on its carrier
    int64_t worstUs;
};

TEST(WorkbenchTiming, ARequestsTimeOutAndWorstCaseFollowItsCarrierAndItsAnswersWireTime) {
    ProtocolTimes shortLine;
    shortLine.rtuAnswerMs = 150;
    const TimingCase cases[] = {
        // 125 registers at 115200: 255 bytes take 24.35 ms on the wire, 100 ms more for the
        // device; a quiet-line limit of 20 ms, the request's 8 bytes, the time-out twice.
        {"125 registers, 115200 baud", line(LineCarrier::serial, 115200),
         readShape(RegisterTable::holdingRegister, 125), 125, 20000 + 764 + 2 * 125000},
        {"one register, 19200 baud", line(LineCarrier::serial, 19200),
         readShape(RegisterTable::inputRegister, 1), 105, 20000 + 4584 + 2 * 105000},
        {"2000 coils, 19200 baud: 255 bytes", line(LineCarrier::serial, 19200),
         readShape(RegisterTable::coil, 2000), 247, 20000 + 4584 + 2 * 247000},
        {"the line's own time-out is shorter", line(LineCarrier::serial, 9600, shortLine),
         readShape(RegisterTable::holdingRegister, 125), 150, 20000 + 9167 + 2 * 150000},
        {"a write of 10 registers, 115200 baud", line(LineCarrier::serial, 115200),
         multipleWriteShape(RegisterTable::holdingRegister, 10), 101, 20000 + 2770 + 2 * 101000},
        {"RTU over TCP: no wire, the late answers' window", line(LineCarrier::rtuOverTcp, 19200),
         readShape(RegisterTable::holdingRegister, 125), 150, 2 * 150000},
        {"Modbus TCP: no window of late answers", line(LineCarrier::modbusTcp, 0),
         readShape(RegisterTable::holdingRegister, 125), 150, 150000},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProtocolTimes t = requestTimes(c.line, c.shape);
        EXPECT_EQ(c.line.carrier == LineCarrier::serial ? t.rtuAnswerMs : t.tcpAnswerMs,
                  c.answerMs);
        EXPECT_EQ(t.connectMs, c.line.times.connectMs);
        EXPECT_EQ(worstCaseUs(c.line, c.shape), c.worstUs);
    }
}

TEST(WorkbenchTiming, ARequestStartsOnlyWhereItEndsBeforeTheTickWithItsMargin) {
    EXPECT_EQ(tickMarginMs(500), 35);
    EXPECT_EQ(tickMarginMs(100), 15);
    // 270.764 ms and 35 ms of margin: 306 ms to the tick are enough, 305 are not.
    EXPECT_TRUE(fitsBeforeTick(270764, 306, 500));
    EXPECT_FALSE(fitsBeforeTick(270764, 305, 500));
    EXPECT_FALSE(fitsBeforeTick(1, 0, 500));
    // The ticks every 100 ms after a remote command leave no room for the smallest request
    // of a serial line.
    const int64_t smallest =
        worstCaseUs(line(LineCarrier::serial, 115200), readShape(RegisterTable::coil, 1));
    EXPECT_FALSE(fitsBeforeTick(smallest, 100, 100));
    // No tick comes any more (Close sends what is left): anything fits.
    EXPECT_TRUE(fitsBeforeTick(10'000'000, std::nullopt, 500));
}

TEST(WorkbenchTiming, ASlowLinesRequestsAreMadeSmallEnoughForAGap) {
    const PlanSettings device;
    const int64_t budget = int64_t(kRequestShare * 500 * 1000);
    // At 115200 the largest request fits as it is; over TCP its size makes no difference.
    EXPECT_EQ(linePlanLimits(device, line(LineCarrier::serial, 115200), 500).maxRegisters, 125);
    for (const LineCarrier network : {LineCarrier::modbusTcp, LineCarrier::rtuOverTcp}) {
        const PlanSettings s = linePlanLimits(device, line(network, 9600), 500);
        EXPECT_EQ(s.maxRegisters, device.maxRegisters);
        EXPECT_EQ(s.maxBits, device.maxBits);
    }
    for (const uint32_t baud : {19200u, 9600u, 4800u}) {
        SCOPED_TRACE(baud);
        const LineTiming slow = line(LineCarrier::serial, baud);
        const PlanSettings s = linePlanLimits(device, slow, 500);
        // The largest count within the budget: one more would not be.
        for (const auto& [table, most] :
             {std::pair{RegisterTable::holdingRegister, s.maxRegisters},
              std::pair{RegisterTable::coil, s.maxBits}}) {
            EXPECT_LE(worstCaseUs(slow, readShape(table, most)), budget);
            EXPECT_GT(worstCaseUs(slow, readShape(table, uint16_t(most + 1))), budget);
        }
        EXPECT_LT(s.maxRegisters, 125);
    }
    // At 2400 baud not even one register fits the share: the plan reads one at a time, and
    // waits for a gap as long as that takes.
    EXPECT_EQ(linePlanLimits(device, line(LineCarrier::serial, 2400), 500).maxRegisters, 1);
    // A device's own smaller limit is kept.
    PlanSettings small;
    small.maxRegisters = 10;
    EXPECT_EQ(linePlanLimits(small, line(LineCarrier::serial, 19200), 500).maxRegisters, 10);
}

TEST(WorkbenchTiming, DevicesTakeTheirTurnsRoundRobin) {
    const std::vector<bool> wanting{false, true, true};
    EXPECT_EQ(nextInTurn(wanting, 1), 2u);
    EXPECT_EQ(nextInTurn(wanting, 2), 1u);
    EXPECT_EQ(nextInTurn(wanting, 0), 1u);
    EXPECT_EQ(nextInTurn({true}, 0), 0u);
    EXPECT_EQ(nextInTurn({false, false}, 1), std::nullopt);
    EXPECT_EQ(nextInTurn({}, 0), std::nullopt);
    // Rows stay fresh for a few polls, never less than the fast ticks usually last.
    EXPECT_EQ(staleAfterMsFor(100), kMinStaleMs);
    EXPECT_EQ(staleAfterMsFor(5000), 15000);
}

TEST(WorkbenchHealth, ADevicesHealthFollowsWhatItsRequestsMet) {
    DeviceHealth h;
    EXPECT_EQ(deviceHealthText(h), QStringLiteral("not polled"));
    EXPECT_EQ(lastErrorText(h), QString());
    const struct {
        ResultCode result;
        uint8_t exception;
        const char* health;
        const char* lastError;
    } steps[] = {
        {rcOk, 0, "answering", ""},
        {rcTimeout, 0, "not answering", "time-out (-1)"},
        {rcCancelled, 0, "not answering", "time-out (-1)"}, // Close says nothing of it
        {rcException, 2, "answering", "exception (5): 2 illegal data address"},
        {rcOk, 0, "answering", "exception (5): 2 illegal data address"},
        {rcCrcError, 0, "answering", "CRC error (-2)"},
        {rcBusy, 6, "answering", "busy (6): 6 server device busy"},
        {rcSocketError, 0, "not answering", "socket error (-8)"},
        {rcException, 99, "answering", "exception (5): 99"},
    };
    for (const auto& s : steps) {
        h.note(s.result, s.exception);
        EXPECT_EQ(deviceHealthText(h), QString::fromLatin1(s.health));
        EXPECT_EQ(lastErrorText(h), QString::fromLatin1(s.lastError));
    }
    EXPECT_EQ(resultText(rcWrongResponse), QStringLiteral("wrong response (-6)"));
}

TEST(WorkbenchRowTexts, TheDialogsFieldsBecomeARowOrSayWhichFieldIsWrong) {
    RowTexts t;
    t.name = QStringLiteral(" Voltage ");
    t.table = QStringLiteral("input-register");
    t.address = QStringLiteral("1");
    t.type = QStringLiteral("f32");
    t.order = QStringLiteral("cdab");
    t.scale = QStringLiteral("0,1");
    t.decimals = QStringLiteral("auto");
    t.unit = QStringLiteral("V");
    const RowBuild built = buildRowFromTexts(t, AddressBase::one);
    ASSERT_TRUE(built.row) << rowProblemText(built.problem).toStdString();
    EXPECT_EQ(built.row->name, QStringLiteral("Voltage"));
    EXPECT_EQ(built.row->address, 0); // shown from 1
    EXPECT_EQ(built.row->order, RegisterOrder::cdab);
    EXPECT_DOUBLE_EQ(built.row->scale, 0.1);
    EXPECT_EQ(built.row->decimals, kAutoDecimals);

    const struct {
        const char* what;
        void (*change)(RowTexts&);
        RowField field;
    } wrong[] = {
        {"no address", [](RowTexts& r) { r.address = QStringLiteral("x1"); }, RowField::address},
        {"address 0 from 1", [](RowTexts& r) { r.address = QStringLiteral("0"); }, RowField::address},
        {"scale", [](RowTexts& r) { r.scale = QStringLiteral("1/10"); }, RowField::scale},
        {"offset", [](RowTexts& r) { r.offset = QStringLiteral("-"); }, RowField::offset},
        {"decimals", [](RowTexts& r) { r.decimals = QStringLiteral("two"); }, RowField::decimals},
        {"decimals 16", [](RowTexts& r) { r.decimals = QStringLiteral("16"); }, RowField::decimals},
        {"table", [](RowTexts& r) { r.table = QStringLiteral("register"); }, RowField::table},
        {"order for u16", [](RowTexts& r) { r.type = QStringLiteral("u16"); }, RowField::order},
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.what);
        RowTexts changed = t;
        w.change(changed);
        const RowBuild b = buildRowFromTexts(changed, AddressBase::one);
        EXPECT_FALSE(b.row);
        EXPECT_EQ(b.problem.field, w.field) << rowProblemText(b.problem).toStdString();
        EXPECT_TRUE(rowProblemText(b.problem).startsWith(QString::fromLatin1(rowFieldName(w.field)) +
                                                         QStringLiteral(": ")));
    }
}

TEST(WorkbenchValueLog, ADeviceRowsLineHasTheLogsColumns) {
    DeviceRowLogEntry r;
    r.device = QStringLiteral("Meter, north");
    r.unit = 30;
    r.address = 1;
    r.name = QStringLiteral("Voltage L1-N");
    r.text = QStringLiteral("230.1");
    r.registers = registersText(std::vector<uint16_t>{0x3333, 0x4366}, false);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(1'797'000'005'123, Qt::UTC);
    EXPECT_EQ(deviceValueLogLine(time, r),
              QStringLiteral("2026-12-11T14:40:05.123Z,\"Meter, north\",30,1,Voltage L1-N,230.1,"
                             "0x3333 0x4366\n"));
    EXPECT_EQ(registersText(std::vector<uint16_t>{1}, true), QStringLiteral("1"));
    EXPECT_EQ(registersText(std::vector<uint16_t>{0}, true), QStringLiteral("0"));
}

DeviceRow row(const char* name, uint16_t address, ValueKind kind, bool writable = true) {
    DeviceRow r;
    r.name = QString::fromLatin1(name);
    r.address = address;
    r.type = DeviceValueType{kind};
    r.writable = writable;
    if (hasOrder(r.type)) r.order = RegisterOrder::cdab;
    return r;
}

TEST(DeviceRowsModelTest, ShowsWhatTheDeviceSentAndAWrittenValueUntilALaterReadAnswers) {
    DeviceRowsModel model;
    model.setRows({row("Setpoint", 2, ValueKind::f32), row("Ratio", 0, ValueKind::u16)});
    model.setBase(AddressBase::one);
    const PlanItem items[] = {{RegisterTable::holdingRegister, 2, 2},
                              {RegisterTable::holdingRegister, 0, 1}};
    const RequestPlan plan = planRequests(items, PlanSettings{kReadAcrossAlways});
    ASSERT_EQ(plan.requests.size(), 1u);
    const PlannedRequest& all = plan.requests[0];
    EXPECT_EQ(model.data(model.index(0, DeviceRowsModel::AddressColumn)).toString(),
              QStringLiteral("3"));
    EXPECT_EQ(model.statusText(0), QStringLiteral("not read"));

    // 1.0 low word first, and 100.
    const uint16_t first[] = {100, 0, 0x0000, 0x3F80};
    uint64_t ticket = model.readTicket();
    EXPECT_EQ(model.storeAnswer(all, first, ticket), (std::vector<int>{1, 0}));
    EXPECT_EQ(model.valueText(0), QStringLiteral("1.0"));
    EXPECT_EQ(model.valueText(1), QStringLiteral("100"));
    EXPECT_EQ(model.lastResult(0), 0);
    // The tooltip tells how the registers became the value.
    const QString tip =
        model.data(model.index(0, DeviceRowsModel::ValueColumn), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith(QStringLiteral("registers 0x0000 0x3F80\nCDAB: "))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Read 0 s ago")));

    // A read leaves, the row is written, the read's answer comes: the written value stays.
    ticket = model.readTicket();
    model.setWritten(0, {0x0000, 0x4148});
    EXPECT_EQ(model.valueText(0), QStringLiteral("12.5"));
    EXPECT_EQ(model.statusText(0), QStringLiteral("written, not read back"));
    EXPECT_EQ(model.storeAnswer(all, first, ticket), (std::vector<int>{1}));
    EXPECT_EQ(model.valueText(0), QStringLiteral("12.5"));
    EXPECT_TRUE(model.awaitingReadBack(0));
    EXPECT_EQ(model.lastResult(0), kNotRead);
    // A read that left after the write answers: the row shows what the device holds.
    const uint16_t second[] = {100, 0, 0x0000, 0x4148};
    EXPECT_EQ(model.storeAnswer(all, second, model.readTicket()), (std::vector<int>{1, 0}));
    EXPECT_FALSE(model.awaitingReadBack(0));
    EXPECT_EQ(model.valueText(0), QStringLiteral("12.5"));
    // A write that did not happen shows the last answer again.
    model.setWritten(1, {7});
    model.dropWritten(1);
    EXPECT_EQ(model.valueText(1), QStringLiteral("100"));

    // A failed read greys its rows, keeps their values and says why.
    model.markFailed(all, rcException, 2);
    EXPECT_TRUE(model.rowStale(1));
    EXPECT_EQ(model.valueText(1), QStringLiteral("100"));
    EXPECT_EQ(model.statusText(1), QStringLiteral("exception (5): 2 illegal data address"));
    EXPECT_EQ(model.data(model.index(1, DeviceRowsModel::NameColumn), Qt::ForegroundRole)
                  .value<QColor>(),
              QColor(Qt::gray));
    model.markRefused(std::vector<std::size_t>{1});
    EXPECT_EQ(model.statusText(1), QStringLiteral("too large for one request on this line"));

    // Only a writable row's value is typed into, and the text is handed on, not kept.
    std::vector<std::pair<int, QString>> entered;
    QObject::connect(&model, &DeviceRowsModel::valueEntered,
                     [&](int r, const QString& text) { entered.emplace_back(r, text); });
    EXPECT_TRUE(model.flags(model.index(0, DeviceRowsModel::ValueColumn)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, DeviceRowsModel::NameColumn)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.setData(model.index(0, DeviceRowsModel::ValueColumn), QStringLiteral("3")));
    EXPECT_EQ(entered, (std::vector<std::pair<int, QString>>{{0, QStringLiteral("3")}}));
    EXPECT_EQ(model.valueText(0), QStringLiteral("12.5"));
    // The editor starts from the value without its unit.
    EXPECT_EQ(model.data(model.index(0, DeviceRowsModel::ValueColumn), Qt::EditRole).toString(),
              QStringLiteral("12.5"));

    // New rows: nothing of the old ones is shown, and a read planned before names other rows.
    const unsigned generation = model.generation();
    model.setRows({row("Other", 9, ValueKind::u16, false)});
    EXPECT_NE(model.generation(), generation);
    EXPECT_EQ(model.valueText(0), QString());
    EXPECT_FALSE(model.flags(model.index(0, DeviceRowsModel::ValueColumn)) & Qt::ItemIsEditable);
}

} // namespace
} // namespace tarvolin
