// The window: time from process start to the first painted frame and resident memory after
// start, against an empty Qt window started the same way; then, in a running window, the build
// of the 4127-row Data 1 grid and the cost of poll steps against the station simulator whose
// values change between the steps (the read on the link's thread, as the window runs it;
// link_bench has the figures of the link's thread itself: the window's event loop, Close and
// quit, the hop). Each target's line is printed as well (bench_stats.h).
//
//   window_bench [--label TEXT] [--sim-tcp 127.0.0.1:Q] [--reps 15] [--header] [--starts-only]
//
// The start is measured from outside: this program takes the clock, starts itself again as the
// window (or the empty window, or a window with one label), and that process reports the clock
// once its first frame has been painted and flushed, with its resident memory and CPU time, and
// ends at once. All of them run on the same Qt platform (offscreen unless QT_QPA_PLATFORM says
// otherwise; scripts/bench.sh takes the start on an X server, where the target applies, and
// offscreen for reference). The one-label window shows what any window with text pays on top of an
// empty one.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/window/device_link.h"
#include "app/window/mainform.h"
#include "app/controls/string_grid_view.h"
#include "bench/bench_stats.h"
#include "bench/event_timing.h"
#include "bench/libmodbus_client.h"
#include "comm/link.h"
#include "regmap/block_plan.h"
#include "regmap/grid_model.h"

extern char** environ;

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

struct Options {
    std::string label = "-";
    std::string simTcp;
    int reps = 15; // starts of each window, in turns: the machine moves single starts by 10 ms
    bool header = false;
    bool startsOnly = false; // the process starts, not the running window
    std::string child;       // "tarvolin" or "empty": be the window whose start is measured
    std::string ini;
};

// Start to first frame, as a multiple of an empty Qt window's.
constexpr Target startTarget{"<=", 1.6, 2, "x"};
constexpr Target buildTarget{"<", 5.0, 2, "ms"};
constexpr Target redrawTarget{"<", 1.0, 3, "ms"};
// Poll steps taken, after a few that bring the rows shown up to date.
constexpr int pollSteps = 300;
constexpr int pollWarmUps = 5;

double residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6);
    return NAN;
}

// Reports once the first paint of the window is through, that is when the event loop comes
// back after it, and ends the process without tearing anything down.
class FirstFrame : public QObject {
public:
    // When the application object was made, and the window.
    double appUs = 0;
    double madeUs = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [this] {
                std::printf("%.1f %.1f %.1f %.1f %.1f\n", wallUs(), residentKb(), processCpuUs(),
                            appUs, madeUs);
                std::fflush(stdout);
                _exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

int runChild(int argc, char** argv, const Options& o) {
    QApplication app(argc, argv);
    FirstFrame first;
    first.appUs = wallUs();
    if (o.child == "empty") {
        QWidget window;
        first.madeUs = wallUs();
        window.installEventFilter(&first);
        window.show();
        return app.exec();
    }
    if (o.child == "text") {
        // The least a window that shows any text pays: the font database and one font.
        QLabel window(QStringLiteral("Tarvolin"));
        first.madeUs = wallUs();
        window.installEventFilter(&first);
        window.show();
        return app.exec();
    }
    TMainForm form(QString::fromStdString(o.ini));
    first.madeUs = wallUs();
    form.installEventFilter(&first);
    form.show();
    return app.exec();
}

struct Start {
    bool ok = false;
    double toFrameUs = 0;
    double residentKb = 0;
    double cpuUs = 0;
    // From the start: the application object made, the window made.
    double appUs = 0;
    double madeUs = 0;
};

Start startChild(const char* self, const char* which, const std::string& ini) {
    Start s;
    int out[2];
    if (pipe(out) != 0) return s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{self, "--child", which, "--ini", ini};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const double t0 = wallUs();
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return s;
    }
    char text[128] = {};
    size_t got = 0;
    for (ssize_t n;
         got < sizeof text - 1 && (n = read(out[0], text + got, sizeof text - 1 - got)) > 0;)
        got += static_cast<size_t>(n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double frameUs = 0, appUs = 0, madeUs = 0;
    if (std::sscanf(text, "%lf %lf %lf %lf %lf", &frameUs, &s.residentKb, &s.cpuUs, &appUs,
                    &madeUs) == 5) {
        s.toFrameUs = frameUs - t0;
        s.appUs = appUs - t0;
        s.madeUs = madeUs - t0;
        s.ok = true;
    }
    return s;
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double worst(const std::vector<double>& v) {
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
}

void printLine(const Options& o, const char* what, const std::string& tarvolin,
               const std::string& reference, const std::string& verdict) {
    std::printf("%-10s %-38s | %-32s | %-26s | %s\n", o.label.c_str(), what, tarvolin.c_str(),
                reference.c_str(), verdict.c_str());
}

std::string triple(double a, double b, double c, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%8s %8s %8s", figure(a, decimals).c_str(),
                  figure(b, decimals).c_str(), figure(c, decimals).c_str());
    return text;
}

bool measureStarts(const Options& o, const char* self, const std::string& ini) {
    std::vector<double> tFrame, eFrame, xFrame, tRss, eRss, xRss, tCpu, eCpu, xCpu;
    // The start in three steps: to the application object, the window made, shown to its frame.
    std::vector<double> tApp, eApp, tMade, eMade, tShown, eShown;
    const char* const kinds[] = {"tarvolin", "empty", "text"};
    for (int rep = 0; rep < o.reps; ++rep) {
        // Each kind goes first as often as the others.
        for (int k = 0; k < 3; ++k) {
            const char* which = kinds[(rep + k) % 3];
            const Start s = startChild(self, which, ini);
            if (!s.ok) return false;
            const bool t = std::strcmp(which, "tarvolin") == 0;
            const bool e = std::strcmp(which, "empty") == 0;
            (t ? tFrame : e ? eFrame : xFrame).push_back(s.toFrameUs / 1000);
            (t ? tRss : e ? eRss : xRss).push_back(s.residentKb / 1024);
            (t ? tCpu : e ? eCpu : xCpu).push_back(s.cpuUs / 1000);
            if (t || e) {
                (t ? tApp : eApp).push_back(s.appUs / 1000);
                (t ? tMade : eMade).push_back((s.madeUs - s.appUs) / 1000);
                (t ? tShown : eShown).push_back((s.toFrameUs - s.madeUs) / 1000);
            }
        }
    }
    // A first frame is one a display shows. Without a display server (offscreen) it is an
    // image in memory, and an empty window there costs next to nothing: that ratio is shown
    // for reference, the target is taken where the program is used.
    const double ratio = median(tFrame) / median(eFrame);
    const bool display = !qgetenv("QT_QPA_PLATFORM").startsWith("offscreen");
    printLine(o, "start to first frame, ms", triple(median(tFrame), worst(tFrame), median(tCpu), 1),
              triple(median(eFrame), worst(eFrame), median(eCpu), 1).substr(0, 26),
              figure(ratio, 2) +
                  (display ? " x empty" : " x empty (no display server: for reference)"));
    printLine(o, "  steps: app, window made, shown, ms",
              triple(median(tApp), median(tMade), median(tShown), 1),
              triple(median(eApp), median(eMade), median(eShown), 1).substr(0, 26),
              "medians of each step");
    printLine(o, "  a window with one label instead, ms", "",
              triple(median(xFrame), worst(xFrame), median(xCpu), 1).substr(0, 26),
              figure(median(xFrame) / median(eFrame), 2) + " x empty; Tarvolin " +
                  figure(median(tFrame) / median(xFrame), 2) + " x this");
    printLine(o, "resident memory after start, MiB", triple(median(tRss), worst(tRss), NAN, 1),
              triple(median(eRss), worst(eRss), NAN, 1).substr(0, 26),
              figure(median(tRss) / median(eRss), 2));
    if (display)
        printTarget(o.label + " start to first frame, x an empty Qt window's", ratio, startTarget,
                    format("medians of %d starts each: %s ms against %s ms; a window with one "
                           "label %s x empty",
                           o.reps, figure(median(tFrame), 1).c_str(),
                           figure(median(eFrame), 1).c_str(),
                           figure(median(xFrame) / median(eFrame), 2).c_str()));
    return true;
}

// Runs `work` `runs` times, returning each run's wall and CPU time in milliseconds.
template <class F> Samples timeRuns(int runs, F&& work) {
    Samples s;
    for (int i = 0; i < runs; ++i) {
        const double cpu0 = threadCpuUs();
        const double t0 = wallUs();
        work();
        s.roundTripsUs.push_back((wallUs() - t0) / 1000);
        s.cpuUs += (threadCpuUs() - cpu0) / 1000;
    }
    return s;
}

// The registers of a block that a master may write, as runs of consecutive addresses short
// enough for one Write Multiple Registers each: first address and count.
std::vector<std::pair<uint16_t, uint16_t>> writableRuns(std::span<const RowState> rows,
                                                        const BlockPlan& plan) {
    std::vector<std::pair<uint16_t, uint16_t>> runs;
    for (std::size_t r = plan.firstRow; r < plan.endRow; ++r) {
        if (!isWritable(rows[r])) continue;
        const uint16_t count = isWide(rows[r]) ? 2 : 1;
        if (runs.empty() || runs.back().first + runs.back().second != rows[r].address ||
            runs.back().second + count > 123)
            runs.emplace_back(rows[r].address, 0);
        runs.back().second = static_cast<uint16_t>(runs.back().second + count);
    }
    return runs;
}

// New values for every register of the runs, different at each step.
bool writeNewValues(LibmodbusClient& writer, const std::vector<std::pair<uint16_t, uint16_t>>& runs,
                    int step) {
    bool ok = true;
    for (const auto& [first, count] : runs) {
        std::vector<uint16_t> values(count);
        for (uint16_t i = 0; i < count; ++i)
            values[i] = static_cast<uint16_t>((first + i) * 131 + step * 17 + 1);
        ok = writer.writeRegisters(first, count, values.data()) && ok;
    }
    return ok;
}

bool measureWindow(int argc, char** argv, const Options& o) {
    TimedApplication app(argc, argv);
    TMainForm form(QString::fromStdString(o.ini));
    form.show();
    QApplication::processEvents();
    const int rows = form.data1Rows->rowCount();
    auto* data1Grid = form.findChild<TStringGridView*>(QStringLiteral("Data1Grid"));
    char what[64];

    std::snprintf(what, sizeof what, "grid build, %d rows, ms", rows);
    Samples build = timeRuns(20, [&] { form.BuildData1Grid(); });
    printLine(o, what, triple(build.median(), build.percentile(1), build.cpuPerOpUs(), 2), "", "");
    std::snprintf(what, sizeof what, "grid build + paint, %d rows, ms", rows);
    Samples painted = timeRuns(20, [&] {
        form.BuildData1Grid();
        data1Grid->viewport()->repaint();
    });
    printLine(o, what, triple(painted.median(), painted.percentile(1), painted.cpuPerOpUs(), 2), "",
              "");
    printTarget(format("%s grid build, %d rows, median", o.label.c_str(), rows), build.median(),
                buildTarget,
                format("worst %s ms of 20; with the view painted median %s ms",
                       figure(build.percentile(1), 2).c_str(),
                       figure(painted.median(), 2).c_str()));

    if (o.simTcp.empty()) return rows > 0;
    // Poll steps as a tick runs them: the block read from the simulator on the link's thread,
    // the window's thread resumed with the answer, the values stored, the changed cells painted.
    // The link is connected as Open connects it, without starting the poll timer. The grid
    // shows the known modules, as the "200" button shows them; before each step, untimed, a
    // second client (libmodbus, over the simulator's TCP port) writes new values to every
    // register of the block that a master may write (serial numbers, start dates, alarm
    // limits), so that each step reads values that changed. The step's redraw is the time the
    // application spends delivering paint work during the step.
    form.BT_Adr200Click();
    QApplication::processEvents();
    const std::size_t top = std::size_t(data1Grid->topRow());
    const std::optional<BlockPlan> plan =
        planData1Poll(form.data1Rows->rows(), top, top, std::size_t(data1Grid->fullyVisibleRows()));
    if (!plan) return false;
    const auto runs = writableRuns(form.data1Rows->rows(), *plan);
    ModbusLink& link = form.deviceLink->link();
    LibmodbusClient writer;
    if (link.tcpConnect(o.simTcp.c_str()) != 1 || !writer.connectTcp(o.simTcp)) return false;
    Samples step, redraw, changedRows;
    double firstRedrawMs = NAN;
    int failed = 0;
    for (int i = -pollWarmUps; i < pollSteps; ++i) {
        if (!writeNewValues(writer, runs, i)) ++failed;
        std::vector<int32_t> before;
        for (std::size_t r = plan->firstRow; r < plan->endRow; ++r)
            before.push_back(form.data1Rows->rows()[r].value);
        const double painted0 = app.paintUs();
        const double cpu0 = processCpuUs();
        const double t0 = wallUs();
        form.PollData1Step();
        // The event loop runs until the step has taken its answer, then once more for the
        // paint the answer asked for.
        while (!form.linkIdle() && wallUs() - t0 < 5e6)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!form.linkIdle()) ++failed;
        QApplication::processEvents();
        if (i == -pollWarmUps) firstRedrawMs = (app.paintUs() - painted0) / 1000;
        if (i < 0) continue;
        step.roundTripsUs.push_back((wallUs() - t0) / 1000);
        step.cpuUs += (processCpuUs() - cpu0) / 1000;
        int changed = 0;
        for (std::size_t r = plan->firstRow; r < plan->endRow; ++r)
            changed += form.data1Rows->rows()[r].value != before[r - plan->firstRow];
        changedRows.roundTripsUs.push_back(changed);
        if (changed > 0) redraw.roundTripsUs.push_back((app.paintUs() - painted0) / 1000);
    }
    link.close();
    const std::size_t blockRows = plan->endRow - plan->firstRow;
    printLine(o, "poll step (read, store, paint), ms",
              triple(step.median(), step.percentile(0.99), step.cpuPerOpUs(), 3), "",
              failed ? std::to_string(failed) + " steps or writes failed" : "");
    std::snprintf(what, sizeof what, "  its redraw, %zu of %zu steps, ms",
                  redraw.roundTripsUs.size(), step.roundTripsUs.size());
    printLine(
        o, what, triple(redraw.median(), redraw.percentile(0.99), NAN, 3), "",
        format("%s of %zu rows read changed", figure(changedRows.median(), 0).c_str(), blockRows));
    printLine(o, "  the first step after the jump, ms", triple(firstRedrawMs, NAN, NAN, 3), "",
              "its redraw: every row shown read for the first time");
    printTarget(o.label + " poll step with values changing: its redraw, median", redraw.median(),
                redrawTarget,
                format("p99 %s ms; %s of the %zu rows read changed a step (registers %u-%u); the "
                       "whole step median %s ms, cpu %s ms",
                       figure(redraw.percentile(0.99), 3).c_str(),
                       figure(changedRows.median(), 0).c_str(), blockRows, plan->startRegister,
                       plan->endRegister, figure(step.median(), 3).c_str(),
                       figure(step.cpuPerOpUs(), 3).c_str()));
    return rows > 0 && failed == 0;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--label")
            o.label = value();
        else if (a == "--sim-tcp")
            o.simTcp = value();
        else if (a == "--reps")
            o.reps = std::max(1, std::atoi(value().c_str()));
        else if (a == "--header")
            o.header = true;
        else if (a == "--starts-only")
            o.startsOnly = true;
        else if (a == "--child")
            o.child = value();
        else if (a == "--ini")
            o.ini = value();
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: window_bench [--label TEXT] [--sim-tcp HOST:PORT] "
                             "[--reps N] [--header] [--starts-only]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!o.child.empty()) return runChild(argc, argv, o);

    // Settings that open the window with the station's full register map (KLP4): the
    // 4127-row grid is built at start.
    QTemporaryDir dir;
    o.ini = dir.filePath("tarvolin.ini").toStdString();
    {
        std::ofstream ini(o.ini);
        ini << "[Config]\nIP=127.0.0.1\nMODBUS-IP=1\nMode=Master\nKLP4=1\n";
    }
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    if (o.header) {
        std::printf("%-10s %-38s | %-32s | %-26s | %s\n", "platform", "window", "Tarvolin",
                    "empty Qt window", "T/E");
        std::printf("%-10s %-38s | %8s %8s %8s | %8s %8s %8s | %s\n", "", "", "median", "worst",
                    "cpu", "median", "worst", "cpu", "");
    }
    bool ok = measureStarts(o, self, o.ini);
    if (!o.startsOnly) ok = measureWindow(argc, argv, o) && ok;
    return ok ? 0 : 1;
}
