// The register workbench at the line's speed: a device of 500 rows of mixed types planned,
// polled between the station's ticks and shown in the Devices window, against the station
// simulator's measuring module in this process, over its pseudo-terminal at 115200 baud and
// over loopback TCP.
//
//   devices_bench [--seconds 8] [--header]
//
// The module has few registers, and only its writable ones can be made to change at will: the
// 500 rows lie over its relay coils 0-3 and its holding registers 0-11, overlapping, in every
// type and order the workbench has (each register read as a number of one, two and four
// registers in each order, as a text and as bit fields; the readings repeated under names of
// their own up to 500). A thread of the benchmark writes new values into those registers and
// coils every 2 ms, more often than a cycle can be, so that nearly every row changes on every
// cycle. The device is polled as fast as a device may be (every 10 ms), the window showing its
// rows and the main window polling its "Data 1" page every 500 ms as it does.
//
// It prints, per line: the requests a cycle against the fewest the tables allow
// (minimumRequestCount); the cycles a second against what the line allows (the frames' time on
// the wire of a serial line, and the poll rate); the rows that changed a cycle; the station's
// tick as the Traffic log saw it (the longest interval between its poll requests, how long a
// tick's first request waited after its start); and the window's largest event-loop gap (the
// longest delivery of one event, with what it was, bench/event_timing.h). Targets: requests a
// cycle at most the fewest, and the largest gap under 50 ms.
#include "app/controls/message_box.h"
#include "app/controls/radio_group.h"
#include "app/pages/device_poll_timing.h"
#include "app/pages/device_poller.h"
#include "app/pages/device_rows_model.h"
#include "app/pages/devices_window.h"
#include "app/window/device_link.h"
#include "app/window/mainform.h"
#include "bench/bench_stats.h"
#include "bench/event_timing.h"
#include "comm/function_codes.h"
#include "monitor/traffic_log.h"
#include "sim/simulator.h"
#include "workbench/request_plan.h"
#include "workbench/workspace.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace tarvolin;

namespace {

template <class W> W* control(const QWidget& form, const char* name) {
    return form.findChild<W*>(QLatin1String(name));
}

// Runs the event loop until `done`, or `ms` have passed; whether it was done.
bool waitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Every reading of the registers of one stretch of a table: numbers of one, two and four
// registers in each order, bit fields, a text.
void addReadings(std::vector<std::vector<DeviceRow>>& kinds, RegisterTable table, uint16_t first,
                 uint16_t last) {
    const auto add = [&](std::size_t kind, uint16_t address, DeviceValueType type,
                         RegisterOrder order) {
        if (address + registerCount(type) - 1 > last) return;
        DeviceRow r;
        r.table = table;
        r.address = address;
        r.type = type;
        r.order = hasOrder(type) ? order : RegisterOrder::abcd;
        r.name = QStringLiteral("%1 %2 %3 %4")
                     .arg(tableName(table), typeName(type),
                          hasOrder(type) ? orderName(order, registerCount(type)) : QStringLiteral("-"))
                     .arg(address);
        if (kinds.size() <= kind) kinds.resize(kind + 1);
        kinds[kind].push_back(r);
    };
    for (uint16_t a = first; a <= last; ++a) {
        if (tableInfo(table).bits) {
            add(0, a, {ValueKind::bit}, RegisterOrder::abcd);
            continue;
        }
        std::size_t kind = 1;
        for (const ValueKind k : {ValueKind::u16, ValueKind::i16, ValueKind::hex})
            add(kind++, a, {k}, RegisterOrder::abcd);
        add(kind++, a, {ValueKind::bitField, 0, 0, 7}, RegisterOrder::abcd);
        add(kind++, a, {ValueKind::bitField, 0, 8, 15}, RegisterOrder::abcd);
        add(kind++, a, {ValueKind::string, 2}, RegisterOrder::abcd);
        for (const ValueKind k : {ValueKind::u32, ValueKind::i32, ValueKind::f32, ValueKind::u64,
                                  ValueKind::i64, ValueKind::f64})
            for (const RegisterOrderInfo& o : registerOrders()) add(kind++, a, {k}, o.order);
    }
}

// 500 rows of mixed types, taken in turn from every kind of reading, again and again.
std::vector<DeviceRow> fiveHundredRows() {
    std::vector<std::vector<DeviceRow>> kinds;
    addReadings(kinds, RegisterTable::coil, 0, 3);
    addReadings(kinds, RegisterTable::holdingRegister, 0, 11);
    std::vector<DeviceRow> readings;
    for (std::size_t i = 0;; ++i) {
        bool any = false;
        for (const std::vector<DeviceRow>& k : kinds)
            if (i < k.size()) {
                readings.push_back(k[i]);
                any = true;
            }
        if (!any) break;
    }
    std::vector<DeviceRow> rows;
    for (std::size_t i = 0; rows.size() < 500; ++i) {
        DeviceRow r = readings[i % readings.size()];
        if (i >= readings.size()) r.name += QStringLiteral(" #%1").arg(i / readings.size() + 1);
        rows.push_back(r);
    }
    return rows;
}

// The serial line's time for one cycle's frames: each request and its answer on the wire,
// with the 3.5 characters of silence before each frame.
double cycleWireMs(const RequestPlan& plan, uint32_t baud) {
    int64_t us = 0;
    for (const PlannedRequest& r : plan.requests) {
        const RequestShape shape = readShape(r.table, r.count);
        us += wireUs(shape.requestBytes, baud) + wireUs(shape.answerBytes, baud);
        us += 2 * (35 * 11 * 1'000'000ll / 10 + baud - 1) / baud;
    }
    return double(us) / 1000;
}

struct LineRun {
    const char* name;
    bool tcp;
};

bool runLine(const LineRun& line, sim::Simulator& simulator, int seconds, bench::TimedApplication& app) {
    QTemporaryDir dir;
    TMainForm form(dir.filePath(QStringLiteral("tarvolin.ini")));
    std::vector<uint64_t> tickStarts;
    QObject::connect(&form, &TMainForm::tickStarted, &form, [&] {
        tickStarts.push_back(uint64_t(QDateTime::currentMSecsSinceEpoch()) * 1000);
    });
    if (line.tcp) {
        control<TRadioGroup>(form, "RG_Ser_IP")->setItemIndex(1);
        form.RG_Ser_IPClick();
        // The station's own map, unextended, as over a serial line.
        control<QLineEdit>(form, "ED_IP")->setText(
            QStringLiteral("127.0.0.1:%1").arg(simulator.tcpPort()));
    } else {
        control<TRadioGroup>(form, "RG_Ser_IP")->setItemIndex(0);
        control<QComboBox>(form, "CbCom1")->setEditText(QString::fromStdString(simulator.ptyPath()));
        control<QComboBox>(form, "ComboBaud")->setEditText(QStringLiteral("115200"));
    }
    form.show();
    control<QPushButton>(form, "BTOpen")->click();
    if (!waitFor([&] { return form.connectionOpen(); }, 10000)) {
        std::fprintf(stderr, "devices_bench: %s: the line did not open\n", line.name);
        return false;
    }

    WorkbenchDevice device;
    device.name = QStringLiteral("500 rows");
    device.unit = sim::kModuleUnit;
    device.pollMs = kMinPollMs;
    device.rows = fiveHundredRows();
    Workspace space;
    space.devices = {device};
    const QString path = dir.filePath(QStringLiteral("bench.json"));
    if (!saveWorkspaceFile(path, space)) return false;
    form.BtDevicesClick();
    DevicesWindow& devices = *form.devices();
    devices.resize(1000, 900);
    devices.openWorkspace(path);
    devices.selectDevice(0);
    const int id = devices.deviceId(0);
    const DeviceRowsModel& rows = *devices.rowsOf(0);

    // The writable registers and coils change all the time, to values no cycle can foresee
    // (the settings within the module's ranges).
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        std::mt19937 random(7);
        while (writing.load()) {
            simulator.withModule([&random](sim::MeasuringModule& m) {
                const uint16_t settings[] = {uint16_t(1 + random() % 10000),
                                             uint16_t(1 + random() % 60)};
                m.write(sim::ModuleTable::holdingRegisters, 0, settings);
                std::vector<uint16_t> free(10);
                for (uint16_t& v : free) v = uint16_t(random());
                m.write(sim::ModuleTable::holdingRegisters, 2, free);
                const uint16_t relays[] = {uint16_t(random() & 1), uint16_t(random() & 1),
                                           uint16_t(random() & 1), uint16_t(random() & 1)};
                m.write(sim::ModuleTable::coils, 0, relays);
                return 0;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // Warm up until every row has been read, then measure.
    const bool allRead = waitFor(
        [&] {
            for (int r = 0; r < rows.rowCount(); ++r)
                if (rows.lastResult(r) != 0) return false;
            return true;
        },
        20000);
    std::vector<QString> before(std::size_t(rows.rowCount()));
    std::size_t changed = 0, compared = 0;
    uint64_t lastCycles = devices.poller().cycles(id);
    const auto sample = [&] {
        for (int r = 0; r < rows.rowCount(); ++r) before[std::size_t(r)] = rows.valueText(r);
    };
    sample();
    const QMetaObject::Connection counting =
        QObject::connect(&devices.poller(), &DevicePoller::deviceChanged, &devices, [&](int which) {
        if (which != id || devices.poller().cycles(id) == lastCycles) return;
        lastCycles = devices.poller().cycles(id);
        for (int r = 0; r < rows.rowCount(); ++r)
            if (rows.valueText(r) != before[std::size_t(r)]) ++changed;
        ++compared;
        sample();
    });
    const uint64_t cycles0 = devices.poller().cycles(id);
    const uint64_t from = form.traffic().endSeq();
    const std::size_t firstTick = tickStarts.size();
    app.resetLongest();
    const double t0 = bench::wallUs();
    waitFor([] { return false; }, seconds * 1000);
    const double elapsedS = (bench::wallUs() - t0) / 1e6;
    const bench::TimedApplication::Longest longest = app.longest();
    const uint64_t cycles = devices.poller().cycles(id) - cycles0;
    writing = false;
    writer.join();
    // The window goes with this function's end; what its last answers do then is not counted.
    QObject::disconnect(counting);

    // The station's ticks: its poll requests, and its ticks' starts.
    std::vector<uint64_t> stationPolls, stationRequests;
    const TrafficLog& log = form.traffic();
    std::size_t deviceRequests = 0;
    log.forEach(from, log.endSeq(), [&](const TrafficRecord& r) {
        // A Modbus TCP frame has its MBAP header before the unit.
        const std::size_t at = r.framing == Framing::tcp ? 6 : 0;
        if (r.isAnswer() || r.bytes.size() < at + 2) return;
        if (r.bytes[at] == sim::kModuleUnit) ++deviceRequests;
        if (r.bytes[at] != 1 || r.attempt != 0) return;
        stationRequests.push_back(r.wallUs);
        if (r.bytes[at + 1] == fcReadInputRegisters) stationPolls.push_back(r.wallUs);
    });
    int64_t longestInterval = 0, longestHoldUp = 0;
    for (std::size_t i = 1; i < stationPolls.size(); ++i)
        longestInterval = std::max<int64_t>(longestInterval,
                                            int64_t(stationPolls[i] - stationPolls[i - 1]) / 1000);
    for (std::size_t t = firstTick; t < tickStarts.size(); ++t) {
        const auto next = std::lower_bound(stationRequests.begin(), stationRequests.end(),
                                           tickStarts[t] > 2000 ? tickStarts[t] - 2000 : 0);
        if (next == stationRequests.end()) break;
        longestHoldUp = std::max<int64_t>(longestHoldUp, (int64_t(*next) - int64_t(tickStarts[t])) / 1000);
    }

    LineTiming timing;
    timing.carrier = line.tcp ? LineCarrier::modbusTcp : LineCarrier::serial;
    timing.baud = 115200;
    const std::vector<PlanItem> items = planItemsOf(device.rows);
    const RequestPlan plan =
        planRequests(items, linePlanLimits(planSettingsOf(device), timing, 500));
    const std::size_t fewest = minimumRequestCount(items);
    const std::size_t planned = devices.poller().plannedRequests(id);
    const double perSecond = double(cycles) / elapsedS;
    const double pollBound = 1000.0 / device.pollMs;
    const double wireBound = line.tcp ? 0 : 1000.0 / cycleWireMs(plan, timing.baud);
    const double lineBound = line.tcp ? pollBound : std::min(pollBound, wireBound);

    std::printf("-- %s: %zu rows at unit %d, polled every %d ms, %.1f s\n", line.name,
                device.rows.size(), device.unit, device.pollMs, elapsedS);
    if (!allRead) std::printf("   not every row was read before the measurement\n");
    std::printf("   requests a cycle %zu, the fewest the tables allow %zu (%zu requests sent)\n",
                planned, fewest, deviceRequests);
    if (line.tcp)
        std::printf("   cycles a second %.1f; the poll rate allows %.0f\n", perSecond, pollBound);
    else
        std::printf("   cycles a second %.1f; the line allows %.1f (a cycle's frames %.1f ms on "
                    "the wire), the poll rate %.0f\n",
                    perSecond, wireBound, cycleWireMs(plan, timing.baud), pollBound);
    std::printf("   of what the line and the poll rate allow the workbench took %.0f %%; the "
                "rest is the station's ticks and the room each request keeps before the next "
                "tick\n",
                100 * perSecond / lineBound);
    std::printf("   rows changed a cycle: %.0f of %zu (mean of %zu cycles)\n",
                compared ? double(changed) / double(compared) : 0.0, device.rows.size(), compared);
    std::printf("   the station's ticks: longest interval between its polls %lld ms, a tick's "
                "first request at most %lld ms after its start\n",
                static_cast<long long>(longestInterval), static_cast<long long>(longestHoldUp));
    std::printf("   largest event-loop gap %.1f ms (%s)\n", longest.us / 1000,
                qPrintable(longest.what));
    bench::printTarget(bench::format("workbench %s: requests a cycle, 500 rows", line.name),
                       double(planned), {"<=", double(fewest), 0, ""},
                       bench::format("the fewest %zu; %.1f cycles a second of %.1f", fewest,
                                     perSecond, lineBound));
    bench::printTarget(bench::format("workbench %s: largest event-loop gap, 500 rows", line.name),
                       longest.us / 1000, {"<", 50, 1, "ms"},
                       bench::format("%s; ticks at most %lld ms apart", qPrintable(longest.what),
                                     static_cast<long long>(longestInterval)));
    form.close();
    QObject::disconnect(&form, &TMainForm::tickStarted, &form, nullptr);
    return allRead;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 8;
    bool header = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--header") == 0) header = true;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimedApplication app(argc, argv);
    setMessageBoxHandler([](QWidget*, const MessageBoxCall& call) {
        std::fprintf(stderr, "devices_bench: message: %s\n", qPrintable(call.text));
    });
    sim::SimulatorOptions options;
    options.tcpPort = 0;
    options.pty = true;
    sim::Simulator simulator(options);
    std::string error;
    if (!simulator.start(error)) {
        std::fprintf(stderr, "devices_bench: %s\n", error.c_str());
        return 1;
    }
    if (header)
        std::printf("The register workbench: 500 rows of the measuring module polled between the "
                    "station's ticks (%s)\n",
                    qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM")));
    bool ok = true;
    for (const LineRun& line : {LineRun{"pty 115200", false}, LineRun{"TCP", true}})
        ok = runLine(line, simulator, seconds, app) && ok;
    simulator.stop();
    return ok ? 0 : 1;
}
