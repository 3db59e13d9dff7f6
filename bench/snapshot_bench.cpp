// Prints how long "Read all" of the extended register map (KLP4 on: 4127 Data 1 rows and the
// 39 Virtual rows of one unit) takes against the station simulator, from the press of the
// button to the last row stored, over loopback TCP and, for reference, a pseudo-terminal at
// 115200 baud; how long writing, reading and comparing a snapshot of those rows takes; and what
// feeding the plot costs a tick with five rows plotted and an hour of points at the fastest
// poll (100 ms) in memory. Target: Read all over TCP under 1 s, its line printed as
// bench_stats.h has it.
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "app/pages/plot_window.h"
#include "app/controls/radio_group.h"
#include "bench/bench_stats.h"
#include "regmap/grid_model.h"
#include "sim/simulator.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_compare.h"
#include "snapshot/snapshot_csv.h"
#include "snapshot/trend.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace tarvolin;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double median = 0, best = 0, worst = 0;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

void print(const char* what, Figures f, const char* unit = "ms") {
    std::printf("%-58s median %8.2f %s   best %8.2f   worst %8.2f\n", what, f.median, unit, f.best,
                f.worst);
}

// Read all `runs` times through the window, connected to the simulator over TCP or the pty.
// Empty when the window could not connect or a run did not end.
std::vector<double> readAll(bool tcp, int runs, std::size_t& rows, int& requests) {
    sim::SimulatorOptions options;
    options.tcpPort = 0;
    options.pty = !tcp;
    sim::Simulator station(options);
    std::string error;
    if (!station.start(error)) {
        std::fprintf(stderr, "snapshot_bench: simulator: %s\n", error.c_str());
        return {};
    }
    QTemporaryDir dir;
    TMainForm form(dir.filePath(QStringLiteral("tarvolin.ini")));
    auto* transport = form.findChild<TRadioGroup*>(QStringLiteral("RG_Ser_IP"));
    transport->setItemIndex(tcp ? 1 : 0);
    form.RG_Ser_IPClick();
    form.findChild<QCheckBox*>(QStringLiteral("CB_KLP4"))->setChecked(true);
    if (tcp) {
        form.findChild<QLineEdit*>(QStringLiteral("ED_IP"))
            ->setText(QStringLiteral("127.0.0.1:%1").arg(station.tcpPort()));
    } else {
        form.findChild<QComboBox*>(QStringLiteral("CbCom1"))
            ->setEditText(QString::fromStdString(station.ptyPath()));
        form.findChild<QComboBox*>(QStringLiteral("ComboBaud"))
            ->setEditText(QStringLiteral("115200"));
    }
    form.show();
    // A tab without a grid: the ticks in between read nothing.
    form.setActivePage(form.findChild<QWidget*>(QStringLiteral("TabDebug")));
    form.findChild<QPushButton*>(QStringLiteral("BTOpen"))->click();
    if (!QTest::qWaitFor([&] { return form.linkIdle() && form.connectionOpen(); }, 10000)) {
        std::fprintf(stderr, "snapshot_bench: no connection\n");
        return {};
    }
    rows = std::size_t(form.data1Rows->rowCount() + form.virtualRows->rowCount());
    auto* progress = form.findChild<QProgressBar*>(QStringLiteral("ReadAllProgress"));
    auto* debug = form.findChild<QPlainTextEdit*>(QStringLiteral("ME_Debug"));
    auto* button = form.findChild<QPushButton*>(QStringLiteral("BtReadAll"));
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        // The window's own event loop, as the program runs it: waiting on events, not sleeping
        // between looks as a test's wait does. A timer looks for the end every millisecond.
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (form.linkIdle()) loop.quit();
        });
        QTimer::singleShot(60000, &loop, [&] { loop.exit(1); });
        const Clock::time_point start = Clock::now();
        button->click();
        look.start(1);
        if (loop.exec() != 0) return {};
        ms.push_back(msSince(start));
    }
    requests = progress->maximum();
    if (debug->toPlainText().contains(QStringLiteral("Read Error"))) {
        std::fprintf(stderr, "snapshot_bench: %s\n", qPrintable(debug->toPlainText()));
        return {};
    }
    return ms;
}

Figures measure(int runs, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        work();
        ms.push_back(msSince(start));
    }
    return figures(ms);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setMessageBoxHandler([](QWidget*, const MessageBoxCall& call) {
        std::fprintf(stderr, "snapshot_bench: message: %s\n", qPrintable(call.text));
    });

    std::size_t rows = 0;
    int requests = 0;
    const std::vector<double> tcp = readAll(true, 10, rows, requests);
    if (tcp.empty()) return 1;
    std::printf("Read all of %zu rows (KLP4 on, Data 1 and Virtual) in %d requests, 10 runs\n",
                rows, requests);
    const Figures t = figures(tcp);
    print("  loopback TCP, simulator in this process", t);
    bench::printTarget("Read all over TCP, median of 10", t.median, {"<", 1000, 1, "ms"},
                       bench::format("best %.1f ms, worst %.1f ms; %zu rows in %d requests", t.best,
                                     t.worst, rows, requests));
    const std::vector<double> rtu = readAll(false, 3, rows, requests);
    // A pseudo-terminal moves bytes at once: what is left is the engine's own timing of the
    // line (the quiet time before each request, the frame's time on the wire at 115200 baud).
    if (!rtu.empty()) print("  pseudo-terminal at 115200 baud (reference)", figures(rtu));

    // A snapshot of the same size, every row read.
    Snapshot snapshot;
    for (GroupKind grid : {GroupKind::Main, GroupKind::Virtual}) {
        const std::vector<GroupDef> groups =
            grid == GroupKind::Main
                ? mainGroupsFor(true)
                : std::vector<GroupDef>(std::begin(virtualGroups), std::end(virtualGroups));
        const std::vector<MapRow> map = expandGroups(groups, grid);
        std::vector<RowState> states;
        std::vector<QString> names;
        for (std::size_t i = 0; i < map.size(); ++i) {
            states.push_back({map[i].address, map[i].flags, int32_t(i * 7919)});
            names.push_back(map[i].name());
        }
        const std::vector<int> results(map.size(), 0);
        const std::vector<qint64> times(map.size(), 1'797'000'000'000);
        appendGridRows(snapshot, grid, 1, states, names, results, times);
    }
    QByteArray csv;
    std::printf("Snapshot of %zu rows, 20 runs each\n", snapshot.rows.size());
    print("  write the CSV text", measure(20, [&] { csv = writeSnapshotCsv(snapshot); }));
    std::printf("  (%lld bytes)\n", static_cast<long long>(csv.size()));
    SnapshotReadResult back;
    print("  read it back", measure(20, [&] { back = readSnapshotCsv(csv); }));
    std::vector<SnapshotRow> data1(snapshot.rows.begin(),
                                   snapshot.rows.begin() +
                                       std::ptrdiff_t(snapshot.count(GroupKind::Main)));
    print("  compare the Data 1 rows with it",
          measure(20, [&] { compareSnapshots(data1, GroupKind::Main, *back.snapshot); }));

    // The plot at its fullest: five rows, an hour at one point per 100 ms each.
    PlotWindow plot(nullptr);
    const int lines = 5;
    const qint64 pointsPerHour = kTrendSpanMs / 100;
    for (int l = 0; l < lines; ++l) plot.addLine({0, l}, QStringLiteral("row %1").arg(l));
    qint64 ms = 1'797'000'000'000;
    for (qint64 p = 0; p < pointsPerHour; ++p, ms += 100)
        for (int l = 0; l < lines; ++l) plot.addPoint({0, l}, ms, double((p + l) % 1000));
    std::printf("Plot with %d rows of %lld points (an hour at 100 ms), 50 ticks\n", lines,
                static_cast<long long>(pointsPerHour));
    plot.show();
    plot.refresh();
    QCoreApplication::processEvents();
    print("  one tick's points (a point per row, the oldest dropped)", measure(50, [&] {
              ms += 100;
              for (int l = 0; l < lines; ++l) plot.addPoint({0, l}, ms, double(l));
          }));
    print("  one refresh of the chart, drawn (twice a second at most)", measure(20, [&] {
              plot.refresh();
              plot.repaint();
              QCoreApplication::processEvents();
          }));
    return 0;
}
