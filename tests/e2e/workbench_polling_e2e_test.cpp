// The register workbench's devices polled on the station's line between its ticks, against
// the simulator on a pseudo-terminal: the tick keeps its timing, at the normal interval and at
// the fast one after a remote command, while the devices' rows keep getting fresh answers; a
// unit nobody serves is "not answering" and costs the tick nothing; rows go grey while the
// device's answers come too late, and fresh again when they come in time.
#include "workbench_fixture.h"

#include "app/pages/plot_window.h"
#include "app/pages/snapshot_panel.h"

#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>

namespace tarvolin::test {
namespace {

// How much later than its interval a tick's request may go on the line. Qt's coarse timer
// fires up to a twentieth of the interval late, the window's thread may be busy for a while
// with the answers and repaints, and a loaded machine with two cores (or a sanitizer build)
// adds scheduling delay to the simulator's thread and to the window's; a workbench request
// that made the tick wait would add at least twice its answer time-out (about 200 ms here).
constexpr int64_t kTickSlackMs = 120;
// How long after a tick's start its first request may go: the hop to the link's thread, the
// quiet time of the line, and a busy machine's delay in waking the threads (a millisecond or
// two here). A workbench request still on the line would hold it up by what is left of it: up
// to 80 ms for an answer that comes 80 ms late, over 100 ms for a unit that does not answer.
constexpr int64_t kHeldUpSlackMs = 40;

struct SecondDevice {
    const char* what;
    int unit;
    bool answers;
    // Every answer this much later: a request of the workbench then keeps the line for most of
    // it, and one started without regard to the tick would be on the line when the tick began.
    unsigned delayMs;
    // The module's whole map (seven requests a cycle), or its input registers (two).
    bool wholeModule;
};

class TwoDevicesOnTheLine : public WorkbenchFixture,
                            public ::testing::WithParamInterface<SecondDevice> {};

TEST_P(TwoDevicesOnTheLine, AreReadBetweenTheTicksWhichKeepTheirTiming) {
    const SecondDevice second = GetParam();
    TMainForm& f = openOnPty();
    station->setFaults({.delayMs = second.delayMs});
    WorkbenchDevice other = virtualUnitDevice(second.unit);
    // The module as fast as a device may be polled: it always wants the line.
    DevicesWindow& w = openDevices(
        {moduleDevice(moduleRows(sim::ModuleTable::inputRegisters, second.wholeModule), kMinPollMs),
         other});

    // A few seconds of ticks at the normal interval.
    const std::size_t firstTick = tickStarts.size();
    const uint64_t from = f.traffic().endSeq();
    const uint64_t cycles0 = cycles(0), cycles1 = cycles(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stationPollTimes(from).size() >= 9; }, 20000));
    const std::vector<uint64_t> normal = stationPollTimes(from);
    EXPECT_LE(longestGapMs(normal), 500 + kTickSlackMs);
    const std::vector<int64_t> heldUp = tickHoldUps(firstTick);
    ASSERT_GE(heldUp.size(), 8u);
    const int64_t longestHeldUp = *std::max_element(heldUp.begin(), heldUp.end());
    EXPECT_LE(longestHeldUp, kHeldUpSlackMs);
    std::printf("[ ticks    ] %s: longest interval between the station's polls %lld ms, a "
                "tick's first request at most %lld ms after its start\n",
                second.what, static_cast<long long>(longestGapMs(normal)),
                static_cast<long long>(longestHeldUp));
    // Both devices were polled meanwhile, several cycles each, and every row of the answering
    // ones holds a fresh answer.
    EXPECT_GE(cycles(0), cycles0 + 3);
    EXPECT_GE(cycles(1), cycles1 + 1);
    EXPECT_TRUE(allRowsRead(0));
    auto* list = devicesControl<QTableWidget>("DeviceList");
    EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("answering"));
    if (second.answers) {
        EXPECT_TRUE(allRowsRead(1));
        EXPECT_EQ(list->item(1, 3)->text(), QStringLiteral("answering"));
    } else {
        EXPECT_EQ(list->item(1, 3)->text(), QStringLiteral("not answering"));
        EXPECT_EQ(list->item(1, 4)->text(), QStringLiteral("time-out (-1)"));
        const DeviceRowsModel* rows = w.rowsOf(1);
        for (int r = 0; r < rows->rowCount(); ++r) {
            EXPECT_TRUE(rows->rowStale(r));
            EXPECT_EQ(rows->statusText(r), QStringLiteral("time-out (-1)"));
        }
    }
    // The station's health is its own: a device that does not answer does not make it so.
    EXPECT_EQ(control<QLabel>("LinkHealthText")->text(), QStringLiteral("connected"));

    // A remote command: the tick reads its response every 100 ms for a while; the devices
    // wait meanwhile.
    control<QComboBox>("CB_Cmd")->setCurrentIndex(
        control<QComboBox>("CB_Cmd")->findText(QStringLiteral("VER")));
    control<QLineEdit>("ED_Typ")->setText(QStringLiteral("5"));
    control<QLineEdit>("Ed_SNR")->setText(QStringLiteral("1"));
    control<QPushButton>("Bt_RemoteSend")->click();
    auto* timer = control<QTimer>("Timer1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer->interval() == 100; }, 5000));
    const uint64_t fastFrom = f.traffic().endSeq();
    const std::size_t fastTick = tickStarts.size();
    const uint64_t fastCycles = cycles(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer->interval() == 500; }, 10000));
    const std::vector<uint64_t> fast = stationPollTimes(fastFrom);
    ASSERT_GE(fast.size(), 5u);
    EXPECT_LE(longestGapMs(fast), 100 + kTickSlackMs);
    const std::vector<int64_t> fastHeldUp = tickHoldUps(fastTick);
    EXPECT_LE(*std::max_element(fastHeldUp.begin(), fastHeldUp.end()), kHeldUpSlackMs);
    std::printf("[ ticks    ] %s: longest interval during the fast poll %lld ms over %zu polls\n",
                second.what, static_cast<long long>(longestGapMs(fast)), fast.size());
    EXPECT_EQ(cycles(0), fastCycles);
    // And the devices are polled again after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cycles(0) >= fastCycles + 2; }, 10000));
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Units, TwoDevicesOnTheLine,
    ::testing::Values(SecondDevice{"a virtual module unit, answers 80 ms late", 2, true, 80, false},
                      SecondDevice{"a unit nobody serves", 99, false, 0, true}),
    [](const ::testing::TestParamInfo<SecondDevice>& info) {
        return info.param.answers ? std::string("VirtualUnit") : std::string("NobodyAtTheUnit");
    });

using StaleRows = WorkbenchFixture;

TEST_F(StaleRows, GoGreyWhileTheDeviceAnswersTooLateAndFreshWhenItAnswersAgain) {
    openOnPty();
    DevicesWindow& w = openDevices({moduleDevice(moduleRows(sim::ModuleTable::inputRegisters), 100)});
    const DeviceRowsModel* rows = w.rowsOf(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return allRowsRead(0); }, 10000));
    const auto grey = [rows](int r) {
        return rows->data(rows->index(r, DeviceRowsModel::ValueColumn), Qt::ForegroundRole)
                   .value<QColor>() == QColor(Qt::gray);
    };
    for (int r = 0; r < rows->rowCount(); ++r) EXPECT_FALSE(grey(r));
    // Every answer 200 ms late: in time for the station (375 ms), too late for a request of
    // the workbench, whose time-out is the answer's wire time and 100 ms.
    station->setFaults({.delayMs = 200});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int r = 0; r < rows->rowCount(); ++r)
                if (!grey(r)) return false;
            return true;
        },
        15000));
    EXPECT_EQ(rows->statusText(0), QStringLiteral("time-out (-1)"));
    EXPECT_EQ(findControl<QTableWidget>(w, "DeviceList")->item(0, 3)->text(),
              QStringLiteral("not answering"));
    // The value it had stays, greyed.
    EXPECT_FALSE(rows->valueText(0).isEmpty());
    station->setFaults({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return allRowsRead(0); }, 15000));
    for (int r = 0; r < rows->rowCount(); ++r) EXPECT_FALSE(grey(r));
}

using LineTakenBy = WorkbenchFixture;

TEST_F(LineTakenBy, ReadAllLeavesNoRoomForTheDevicesWhichGoOnAfterIt) {
    TMainForm& f = openOnPty();
    openDevices({moduleDevice(moduleRows(sim::ModuleTable::inputRegisters), kMinPollMs)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return cycles(0) >= 2; }, 10000));
    // The frames sent while Read all runs: the station's blocks, none of the module's but the
    // one that may have been on the line when it began.
    std::vector<int> units;
    const uint64_t from = f.traffic().endSeq();
    control<QPushButton>("BtReadAll")->click();
    ASSERT_TRUE(f.bulkRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.bulkRunning(); }, 30000));
    f.traffic().forEach(from, f.traffic().endSeq(), [&](const TrafficRecord& r) {
        if (!r.isAnswer() && !r.bytes.empty()) units.push_back(r.bytes[0]);
    });
    const auto firstStation = std::find(units.begin(), units.end(), 1);
    ASSERT_NE(firstStation, units.end());
    const auto lastStation = std::find(units.rbegin(), units.rend(), 1).base();
    EXPECT_GT(std::count(firstStation, lastStation, 1), 20);
    EXPECT_EQ(std::count(firstStation, lastStation, int(sim::kModuleUnit)), 0);
    const uint64_t after = cycles(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cycles(0) >= after + 2; }, 10000));
}

using DeviceRowsLogged = WorkbenchFixture;

TEST_F(DeviceRowsLogged, GoIntoTheGridsValueLogAndPlot) {
    TMainForm& f = openOnPty();
    DevicesWindow& w = openDevices({moduleDevice(moduleRows(sim::ModuleTable::inputRegisters), 100)});
    const int energy = rowNamed(0, QStringLiteral("Active energy import"));
    const int voltage = rowNamed(0, QStringLiteral("Voltage L1-N"));
    const unsigned generation = w.rowsOf(0)->generation();
    SnapshotPanel& panel = f.snapshots();
    // What the row's context menu does: the same log and plot as a grid row's.
    panel.LogDeviceRow(w.deviceId(0), generation, energy, true);
    panel.PlotDeviceRow(w.deviceId(0), generation, voltage, QStringLiteral("Voltage L1-N"), true);
    EXPECT_TRUE(panel.deviceRowLogged(w.deviceId(0), generation, energy));
    EXPECT_TRUE(panel.deviceRowPlotted(w.deviceId(0), generation, voltage));
    const QString log = dir.filePath(QStringLiteral("values.csv"));
    nextFile = log;
    control<QPushButton>("BtLogToFile")->click();
    const auto lines = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() >= 4; }, 10000));
    const QStringList all = lines();
    EXPECT_EQ(all.front(), QStringLiteral("time,grid,unit,address,name,value,registers"));
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QStringList fields = all[i].split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), 7) << all[i].toStdString();
        EXPECT_EQ(fields.mid(1, 4), (QStringList{QStringLiteral("Energy meter"), QStringLiteral("30"),
                                                 QStringLiteral("32"),
                                                 QStringLiteral("Active energy import")}));
        // The counter above 2^32 Wh, from its four registers low word first.
        EXPECT_GE(fields[5].toULongLong(), 4'300'000'000ull);
        EXPECT_EQ(fields[6].split(QLatin1Char(' ')).size(), 4);
    }
    auto* plot = f.findChild<PlotWindow*>(QStringLiteral("PlotWindow"));
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->lineCount(), 1u);
    control<QPushButton>("BtLogToFile")->click(); // stops logging
}

} // namespace
} // namespace tarvolin::test
