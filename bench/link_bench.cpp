// The window and the link's thread: what the window's event loop, Close and quit see of the
// device now that the transactions run on the link's own thread, and what the hop to that
// thread costs a transaction.
//
//   link_bench [--label TEXT] [--placement TEXT] --sim-tcp 127.0.0.1:Q --peer-tcp 127.0.0.1:P
//              [--ticks 2] [--closes 6] [--quits 10] [--downloads 3] [--hop-ops 3000]
//              [--header] [--hop-only] [--only silent,close,download,quit,hop]
//
//   - The largest gap of the window's event loop: a precise 1 ms timer in the window's thread
//     takes the time between two of its turns. While the window polls a device that never
//     answers (a loopback listener that accepts and reads, a pseudo-terminal whose other end
//     reads) with every channel on (console, log, FIFO, auto remote reads, the Data 1 page),
//     from the click on Open through `--ticks` whole ticks, TCP and RTU each in a process of
//     its own, both at once. And while the window downloads a 1 MiB firmware file to the
//     simulator over TCP. Beside each gap: how much of it the window's thread ran (the rest it
//     was not on a core: the machine's doing, not the program's), and the longest single
//     event the window's thread delivered, with what it was.
//   - Close in the middle of a silent transaction: from the click on Close to the click's
//     return with the window closed, to the moment the link's thread has nothing in flight
//     (a job handed to the link after the click runs), and to every waiting handler resumed.
//   - Quit during a download: the program's main() in a process of its own (application,
//     window, Open, a download started); from the SIGTERM that asks it to close its window to
//     the process's exit.
//   - The hop: the round trip of `co_await deviceLink->call(...)` with a job that returns at
//     once, and with a Read Input Registers of 125 registers to libmodbus's server over
//     loopback TCP, against the same read called directly on the window's thread.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <qcorotask.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/window/device_link.h"
#include "app/window/mainform.h"
#include "app/controls/radio_group.h"
#include "bench/bench_stats.h"
#include "bench/event_timing.h"
#include "bench/silent_device.h"
#include "comm/function_codes.h"
#include "comm/link.h"
#include "comm/result_codes.h"
#include "download/mb_update.h"
#include "monitor/traffic_log.h"

extern char** environ;

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

// A control of the window, found by its name.
template <class W> W* control(const QWidget& form, const char* name) {
    return form.findChild<W*>(QLatin1String(name));
}

// The window's event loop must turn at least once a frame (60 Hz).
constexpr double gapTargetMs = 16;
constexpr Target gapTarget{"<=", gapTargetMs, 1, "ms"};
constexpr Target closeTarget{"<=", 50, 2, "ms"};
constexpr Target quitTarget{"<=", 200, 1, "ms"};
constexpr Target hopTarget{"<=", 50, 1, "us"};
// A silent tick: five transactions (remote, Data 1, console, log, FIFO), three tries each.
constexpr int requestsPerTick = 15;
constexpr int resultFd = 3; // where a child reports to its parent
constexpr size_t imageBytes = 1024 * 1024;

struct Options {
    std::string label = "-";
    std::string placement = "-";
    std::string simTcp, peerTcp;
    int ticks = 2;
    int closes = 6;
    int quits = 10;
    int downloads = 3;
    int hopOps = 3000;
    bool header = false;
    bool hopOnly = false;
    // Only the parts whose names contain this: silent, close, download, quit, hop.
    std::string only;
    std::string child; // silent-tcp, silent-rtu, quit-download: be that process
    std::string ini, firmware;
};

// ---- Printing --------------------------------------------------------------------------------

// The table goes to what was standard output at the start; standard output itself goes to
// /dev/null, as the engine prints its port messages there.
FILE* table = stdout;

void printLine(const Options& o, const std::string& what, const std::string& figures,
               const std::string& verdict) {
    std::fprintf(table, "%-10s %-44s | %-52s | %s\n", o.label.c_str(), what.c_str(),
                 figures.c_str(), verdict.c_str());
    std::fflush(table);
}

void printTarget(const Options& o, const std::string& what, double value, const Target& target,
                 const std::string& beside) {
    bench::printTarget(o.label + " " + what, value, target, beside, NAN, table);
}

// ---- The window's event loop -----------------------------------------------------------------

// Takes the time between two turns of the event loop of the thread it lives in: a precise
// 1 ms timer, each of whose time-outs is a turn.
class GapMeter : public QObject {
public:
    GapMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { turn(); });
    }
    void start() {
        largestUs_ = 0;
        ranUs_ = 0;
        turns_ = 0;
        over_ = 0;
        lastUs_ = wallUs();
        lastCpuUs_ = threadCpuUs();
        timer_.start();
    }
    // Call from the event loop: the time since the last turn counts too.
    void stop() {
        turn();
        timer_.stop();
    }
    double largestMs() const { return largestUs_ / 1000; }
    // Of the largest gap, the time the thread ran.
    double ranMs() const { return ranUs_ / 1000; }
    int turns() const { return turns_; }
    int overTarget() const { return over_; }

private:
    void turn() {
        const double now = wallUs();
        const double cpu = threadCpuUs();
        const double gap = now - lastUs_;
        if (gap > largestUs_) {
            largestUs_ = gap;
            ranUs_ = cpu - lastCpuUs_;
        }
        if (gap > gapTargetMs * 1000) ++over_;
        ++turns_;
        lastUs_ = now;
        lastCpuUs_ = cpu;
    }

    QTimer timer_;
    double lastUs_ = 0, lastCpuUs_ = 0, largestUs_ = 0, ranUs_ = 0;
    int turns_ = 0, over_ = 0;
};

// Runs the event loop until done() or timeoutMs; false on the time-out.
bool runUntil(const std::function<bool()>& done, double timeoutMs) {
    QTimer look; // the loop looks at done() at least this often
    look.start(5);
    const double end = wallUs() + timeoutMs * 1000;
    while (!done()) {
        if (wallUs() > end) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(double ms) {
    const double end = wallUs() + ms * 1000;
    runUntil([end] { return wallUs() >= end; }, ms + 1000);
}

// The window set for a connection: TCP to address, or RTU at 19200 baud on a port path.
void chooseTransport(TMainForm& form, bool tcp, const std::string& where) {
    control<TRadioGroup>(form, "RG_Ser_IP")->setItemIndex(tcp ? 1 : 0);
    if (tcp) {
        control<QLineEdit>(form, "ED_IP")->setText(QString::fromStdString(where));
    } else {
        control<QComboBox>(form, "CbCom1")->setEditText(QString::fromStdString(where));
        control<QComboBox>(form, "ComboBaud")->setEditText(QStringLiteral("19200"));
        control<QComboBox>(form, "ComboParity")->setCurrentIndex(0);
    }
}

// Every channel the tick polls, on the Data 1 page.
void everyChannelOn(TMainForm& form) {
    for (QCheckBox* box :
         {control<QCheckBox>(form, "CB_Console_RD"), control<QCheckBox>(form, "CB_Log_RD"),
          control<QCheckBox>(form, "CB_Fifo_RD"), control<QCheckBox>(form, "CBAutoRecv")})
        box->setChecked(true);
    form.setActivePage(control<QWidget>(form, "TabData1"));
}

// A job handed to the link after everything else: it runs once the link's thread has nothing
// else in flight, and notes when.
QCoro::Task<> markLinkFree(DeviceLink& deviceLink, std::shared_ptr<std::atomic<double>> at) {
    DeviceLink::Call call = deviceLink.call([at](ModbusLink&) {
        at->store(wallUs());
        return rcOk;
    });
    (void)co_await call;
}

// ---- Children: a process of its own per window whose loop or exit is measured ---------------

void report(const std::string& text) {
    (void)!write(resultFd, text.data(), text.size());
}

// Polls a silent device with every channel on, from Open through o.ticks whole ticks.
int runSilentChild(int argc, char** argv, const Options& o) {
    const bool tcp = o.child == "silent-tcp";
    TimedApplication app(argc, argv);
    SilentTcpDevice tcpDevice;
    SilentRtuDevice rtuDevice;
    if (!(tcp ? tcpDevice.start() : rtuDevice.start())) return 1;
    auto requests = [&] { return tcp ? tcpDevice.requests() : rtuDevice.requests(); };
    TMainForm form(QString::fromStdString(o.ini));
    form.show();
    runFor(200);
    chooseTransport(form, tcp, tcp ? tcpDevice.address() : rtuDevice.path());
    everyChannelOn(form);

    GapMeter gaps;
    gaps.start();
    app.resetLongest();
    const double t0 = wallUs();
    control<QPushButton>(form, "BTOpen")->click();
    // The first request of the tick after the last one measured: those ticks are whole.
    const bool done = runUntil([&] { return requests() > o.ticks * requestsPerTick; },
                               (o.ticks + 1) * requestsPerTick * 1000.0 + 10000);
    gaps.stop();
    const double seconds = (wallUs() - t0) / 1e6;
    control<QPushButton>(form, "BTClose")->click();
    runUntil([&] { return form.linkIdle(); }, 2000);
    report(format("%d %.3f %.3f %.3f %.3f %d %d %d\n%s\n", done ? 1 : 0, gaps.largestMs(),
                  gaps.ranMs(), app.longest().us / 1000, seconds, requests(), gaps.turns(),
                  gaps.overTarget(), app.longest().what.toStdString().c_str()));
    return 0;
}

int quitPipe[2] = {-1, -1};

void askToQuit(int) {
    const char c = 1;
    (void)!write(quitPipe[1], &c, 1);
}

// The program's main() with a download running when the request to quit comes: SIGTERM closes
// the window, as the window manager's close button would, and the application returns from
// its event loop once its last window is closed.
int runQuitChild(int argc, char** argv, const Options& o) {
    if (pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = askToQuit;
    sigaction(SIGTERM, &action, nullptr);

    QApplication app(argc, argv);
    int rc = 0;
    bool busyAtQuit = false;
    double closedUs = 0, execUs = 0;
    {
        TMainForm form(QString::fromStdString(o.ini));
        QSocketNotifier quit(quitPipe[0], QSocketNotifier::Read);
        QObject::connect(&quit, &QSocketNotifier::activated, &form, [&] {
            busyAtQuit = form.downloadBusy();
            form.close();
            closedUs = wallUs();
        });
        // The request to quit comes in the middle of the transfer: the parent sends it when told.
        QTimer tell;
        tell.setSingleShot(true);
        QObject::connect(&tell, &QTimer::timeout, &form,
                         [&] { report(form.downloadBusy() ? "downloading\n" : "ended early\n"); });
        form.show();
        chooseTransport(form, true, o.simTcp);
        control<QPushButton>(form, "BTOpen")->click();
        QTimer start;
        QObject::connect(&start, &QTimer::timeout, &form, [&] {
            if (!form.connectionOpen()) return;
            start.stop();
            form.findChild<MB_Update*>()->startDownload(QString::fromStdString(o.firmware));
            tell.start(60);
        });
        start.start(5);
        rc = app.exec();
        execUs = wallUs();
    }
    report(format("%d %.1f %.1f %.1f\n", busyAtQuit ? 1 : 0, closedUs, execUs, wallUs()));
    return rc;
}

// ---- The parent: starts children, measures its own window --------------------------------------

struct Child {
    pid_t pid = -1;
    int out = -1; // the child's resultFd
};

Child spawnChild(const char* self, const Options& o, const std::string& which) {
    Child c;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return c;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], resultFd);
    // The engine's port messages have no place in the table.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{
        self,        "--child", which,        "--ini",   o.ini, "--ticks", std::to_string(o.ticks),
        "--sim-tcp", o.simTcp,  "--firmware", o.firmware};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&c.pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        c.pid = -1;
        return c;
    }
    c.out = fds[0];
    return c;
}

// Reads one line from the child (without the line end); empty at its end.
std::string readLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Ends a child: its report to the end, its exit.
std::string finishChild(Child& c) {
    std::string rest;
    for (std::string line; !(line = readLine(c.out)).empty();) rest += line + "\n";
    close(c.out);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return rest;
}

bool measureSilentPolls(const Options& o, const char* self) {
    Child tcp = spawnChild(self, o, "silent-tcp");
    Child rtu = spawnChild(self, o, "silent-rtu");
    bool ok = tcp.pid > 0 && rtu.pid > 0;
    for (Child* c : {&tcp, &rtu}) {
        if (c->pid <= 0) continue;
        const std::string text = finishChild(*c);
        int done = 0, requests = 0, turns = 0, over = 0;
        double largest = NAN, ran = NAN, longest = NAN, seconds = NAN;
        char what[256] = {};
        const bool parsed =
            std::sscanf(text.c_str(), "%d %lf %lf %lf %lf %d %d %d\n%255[^\n]", &done, &largest,
                        &ran, &longest, &seconds, &requests, &turns, &over, what) >= 8;
        const char* link = c == &tcp ? "TCP" : "RTU";
        printLine(
            o,
            format("event loop, silent %s device, %d ticks, ms", link, requests / requestsPerTick),
            parsed ? format("largest gap %s (ran %s of it), %d over %s of %d turns",
                            figure(largest, 1).c_str(), figure(ran, 1).c_str(), over,
                            figure(gapTargetMs, 0).c_str(), turns)
                   : "-",
            done ? "" : "did not reach the ticks");
        if (parsed)
            printLine(o, "  longest event, ms; run time, s",
                      format("%s (%s); %s s", figure(longest, 2).c_str(), what,
                             figure(seconds, 1).c_str()),
                      "");
        printTarget(o, format("event loop polling a silent %s device, largest gap", link),
                    parsed && done ? largest : NAN, gapTarget,
                    format("the window's thread ran %s ms of it; %d gaps over %s ms in %d turns; "
                           "longest event %s ms (%s)",
                           figure(ran, 1).c_str(), over, figure(gapTargetMs, 0).c_str(), turns,
                           figure(longest, 2).c_str(), what));
        ok = ok && parsed && done;
    }
    return ok;
}

struct CloseFigures {
    Samples closed, linkFree, resumed;
};

// Close in the middle of a silent transaction, o.closes times, at different points of the
// transaction's wait.
bool measureClose(const Options& o, TMainForm& form, bool tcp) {
    SilentTcpDevice tcpDevice;
    SilentRtuDevice rtuDevice;
    if (!(tcp ? tcpDevice.start() : rtuDevice.start())) return false;
    auto requests = [&] { return tcp ? tcpDevice.requests() : rtuDevice.requests(); };
    chooseTransport(form, tcp, tcp ? tcpDevice.address() : rtuDevice.path());
    everyChannelOn(form);
    CloseFigures f;
    std::mt19937 random(17);
    // Into the try in flight: within the 375 ms of an RTU try, the 1000 ms of a TCP one.
    std::uniform_real_distribution<double> into(20, tcp ? 900 : 300);
    int notClosed = 0;
    for (int rep = 0; rep < o.closes; ++rep) {
        const int before = requests();
        control<QPushButton>(form, "BTOpen")->click();
        if (!runUntil([&] { return requests() > before; }, 5000)) return false;
        runFor(into(random));
        auto freeAt = std::make_shared<std::atomic<double>>(0);
        const double t0 = wallUs();
        control<QPushButton>(form, "BTClose")->click();
        const double t1 = wallUs();
        if (!control<QPushButton>(form, "BTOpen")->isEnabled() || form.connectionOpen())
            ++notClosed;
        markLinkFree(*form.deviceLink, freeAt);
        if (!runUntil([&] { return form.linkIdle(); }, 5000)) return false;
        const double t2 = wallUs();
        f.closed.roundTripsUs.push_back((t1 - t0) / 1000);
        f.linkFree.roundTripsUs.push_back((freeAt->load() - t0) / 1000);
        f.resumed.roundTripsUs.push_back((t2 - t0) / 1000);
    }
    const char* link = tcp ? "TCP" : "RTU";
    const double worst = notClosed ? NAN : f.closed.percentile(1);
    printLine(o, format("Close in a silent %s transaction, ms", link),
              format("closed: median %s, worst %s (%d closes)",
                     figure(f.closed.median(), 3).c_str(),
                     figure(f.closed.percentile(1), 3).c_str(), o.closes),
              notClosed ? format("%d not closed", notClosed) : "");
    printLine(
        o, "  link's thread free; every handler resumed",
        format("median %s, worst %s; median %s, worst %s", figure(f.linkFree.median(), 3).c_str(),
               figure(f.linkFree.percentile(1), 3).c_str(), figure(f.resumed.median(), 3).c_str(),
               figure(f.resumed.percentile(1), 3).c_str()),
        "");
    printTarget(o, format("Close in a silent %s transaction, worst of %d", link, o.closes), worst,
                closeTarget,
                format("median %s ms; the link's thread free within %s ms, every handler resumed "
                       "within %s ms",
                       figure(f.closed.median(), 3).c_str(),
                       figure(f.linkFree.percentile(1), 2).c_str(),
                       figure(f.resumed.percentile(1), 2).c_str()));
    return notClosed == 0;
}

bool measureDownloadGaps(const Options& o, TimedApplication& app, TMainForm& form) {
    // The download thread's timer that hands its reports to the window's thread: named, so
    // that the longest event can say it was this one.
    for (QTimer* timer : form.findChild<MB_Update*>()->findChildren<QTimer*>())
        if (timer->objectName().isEmpty())
            timer->setObjectName(QStringLiteral("MB_Update::deliveryTimer_"));
    chooseTransport(form, true, o.simTcp);
    control<QPushButton>(form, "BTOpen")->click();
    if (!runUntil([&] { return form.connectionOpen() && form.linkIdle(); }, 5000)) return false;
    GapMeter gaps;
    Samples largest, rates;
    double ranInWorst = NAN, worst = 0, longestUs = 0;
    QString longestWhat;
    bool ok = true;
    for (int rep = 0; rep < o.downloads; ++rep) {
        int sent = 0, planned = -1;
        bool finished = false;
        const auto progress =
            QObject::connect(form.findChild<MB_Update*>(), &MB_Update::progress, [&](int s, int p) {
                sent = s;
                planned = p;
            });
        const auto end = QObject::connect(form.findChild<MB_Update*>(),
                                          &MB_Update::transferFinished, [&] { finished = true; });
        gaps.start();
        app.resetLongest();
        const double t0 = wallUs();
        form.findChild<MB_Update*>()->startDownload(QString::fromStdString(o.firmware));
        ok = runUntil([&] { return finished; }, 60000) && ok;
        gaps.stop();
        const double seconds = (wallUs() - t0) / 1e6;
        QObject::disconnect(progress);
        QObject::disconnect(end);
        ok = ok && planned > 0 && sent == planned;
        largest.roundTripsUs.push_back(gaps.largestMs());
        rates.roundTripsUs.push_back(sent / seconds);
        if (gaps.largestMs() > worst) {
            worst = gaps.largestMs();
            ranInWorst = gaps.ranMs();
        }
        if (app.longest().us > longestUs) {
            longestUs = app.longest().us;
            longestWhat = app.longest().what;
        }
        // Let the ticks that fell due meanwhile run.
        runFor(100);
    }
    control<QPushButton>(form, "BTClose")->click();
    runUntil([&] { return form.linkIdle(); }, 2000);
    printLine(o, format("event loop, 1 MiB download over TCP (%d x), ms", o.downloads),
              format("largest gap %s (ran %s of it), median of the %d %s", figure(worst, 1).c_str(),
                     figure(ranInWorst, 1).c_str(), o.downloads,
                     figure(largest.median(), 1).c_str()),
              ok ? "" : "a download failed");
    printLine(o, "  longest event, ms; download rate, rec/s",
              format("%s (%s); %s", figure(longestUs / 1000, 2).c_str(),
                     longestWhat.toStdString().c_str(), figure(rates.median(), 0).c_str()),
              "");
    printTarget(o, format("event loop during a 1 MiB download, largest gap of %d", o.downloads),
                ok ? worst : NAN, gapTarget,
                format("the window's thread ran %s ms of it; longest event %s ms (%s); %s "
                       "records/s",
                       figure(ranInWorst, 1).c_str(), figure(longestUs / 1000, 2).c_str(),
                       longestWhat.toStdString().c_str(), figure(rates.median(), 0).c_str()));
    return ok;
}

bool measureQuits(const Options& o, const char* self) {
    Samples toExit, toClose, toLoopEnd, toWindowGone;
    int notDuring = 0, failed = 0;
    for (int rep = 0; rep < o.quits; ++rep) {
        Child c = spawnChild(self, o, "quit-download");
        if (c.pid <= 0 || readLine(c.out) != "downloading") {
            ++failed;
            if (c.pid > 0) {
                kill(c.pid, SIGKILL);
                finishChild(c);
            }
            continue;
        }
        const double t0 = wallUs();
        kill(c.pid, SIGTERM);
        int status = 0;
        waitpid(c.pid, &status, 0);
        const double t1 = wallUs();
        const std::string text = finishChild(c);
        int busy = 0;
        double closedUs = 0, execUs = 0, goneUs = 0;
        if (std::sscanf(text.c_str(), "%d %lf %lf %lf", &busy, &closedUs, &execUs, &goneUs) != 4 ||
            !WIFEXITED(status)) {
            ++failed;
            continue;
        }
        if (!busy) ++notDuring;
        toExit.roundTripsUs.push_back((t1 - t0) / 1000);
        toClose.roundTripsUs.push_back((closedUs - t0) / 1000);
        toLoopEnd.roundTripsUs.push_back((execUs - t0) / 1000);
        toWindowGone.roundTripsUs.push_back((goneUs - t0) / 1000);
    }
    printLine(o, "quit during a download, ms",
              format("to exit: median %s, worst %s (%d quits)", figure(toExit.median(), 1).c_str(),
                     figure(toExit.percentile(1), 1).c_str(),
                     static_cast<int>(toExit.roundTripsUs.size())),
              failed ? format("%d failed", failed) : "");
    printLine(
        o, "  closed; loop ended; gone: median, worst",
        format("%s, %s; %s, %s; %s, %s", figure(toClose.median(), 1).c_str(),
               figure(toClose.percentile(1), 1).c_str(), figure(toLoopEnd.median(), 1).c_str(),
               figure(toLoopEnd.percentile(1), 1).c_str(), figure(toWindowGone.median(), 1).c_str(),
               figure(toWindowGone.percentile(1), 1).c_str()),
        notDuring ? format("%d of them after the download had ended", notDuring) : "");
    printTarget(o, format("quit during a download, worst of %d", o.quits),
                failed ? NAN : toExit.percentile(1), quitTarget,
                format("median %s ms; %d of them reached only after the download had ended",
                       figure(toExit.median(), 1).c_str(), notDuring));
    return failed == 0;
}

// ---- The hop
// -------------------------------------------------------------------------------------

enum class HopKind { Trivial, ReadByCall, ReadDirect };

ResultCode read125(ModbusLink& link) {
    uint8_t buffer[253];
    return link.readInputRegisters(1, fcReadInputRegisters, 0, buffer, 125, 250);
}

QCoro::Task<> hopChunk(DeviceLink& deviceLink, HopKind kind, int ops, Samples& s) {
    for (int i = 0; i < ops; ++i) {
        const double cpu0 = processCpuUs();
        const double t0 = wallUs();
        ResultCode rc;
        if (kind == HopKind::ReadDirect) {
            rc = read125(deviceLink.link());
        } else {
            DeviceLink::Call call = kind == HopKind::Trivial
                                        ? deviceLink.call([](ModbusLink&) { return rcOk; })
                                        : deviceLink.call(read125);
            rc = co_await call;
        }
        const double t1 = wallUs();
        s.cpuUs += processCpuUs() - cpu0;
        if (rc == rcOk)
            s.roundTripsUs.push_back(t1 - t0);
        else
            ++s.failed;
    }
}

bool measureHop(const Options& o) {
    // The link with its traffic monitor, as the window keeps them.
    TrafficLog traffic;
    DeviceLink deviceLink;
    deviceLink.link().setTrafficSink(&traffic);
    if (deviceLink.link().tcpConnect(o.peerTcp.c_str()) != 1) {
        printLine(o, "hop to the link's thread", "cannot connect to " + o.peerTcp, "FAILED");
        return false;
    }
    Samples trivial, byCall, direct;
    const HopKind kinds[] = {HopKind::Trivial, HopKind::ReadByCall, HopKind::ReadDirect};
    Samples* samples[] = {&trivial, &byCall, &direct};
    constexpr int chunk = 100;
    // Warm-up, then the three in turns, the order changing each time.
    for (int k = 0; k < 3; ++k) {
        Samples ignored;
        QCoro::waitFor(hopChunk(deviceLink, kinds[k], 20, ignored));
    }
    for (int done = 0, turn = 0; done < o.hopOps; done += chunk, ++turn)
        for (int k = 0; k < 3; ++k) {
            const int which = (turn + k) % 3;
            QCoro::waitFor(hopChunk(deviceLink, kinds[which], std::min(chunk, o.hopOps - done),
                                    *samples[which]));
        }
    deviceLink.shutdown();
    deviceLink.link().setTrafficSink(nullptr);
    const double hop = byCall.median() - direct.median();
    const bool ok = trivial.failed == 0 && byCall.failed == 0 && direct.failed == 0;
    auto figures = [](const Samples& s) {
        return format("median %s, p99 %s, cpu %s", figure(s.median(), 1).c_str(),
                      figure(s.percentile(0.99), 1).c_str(), figure(s.cpuPerOpUs(), 1).c_str());
    };
    printLine(o, o.placement + ": hop, a job that returns at once, us", figures(trivial), "");
    printLine(o, o.placement + ": read 125 regs by co_await call, us", figures(byCall), "");
    printLine(o, o.placement + ": read 125 regs called directly, us", figures(direct),
              format("hop %s us", figure(hop, 1).c_str()));
    printTarget(o, o.placement + ": the hop to the link's thread, a 125-register read",
                ok ? hop : NAN, hopTarget,
                format("median by the call %s us, called directly %s us; a job that returns at "
                       "once median %s us, p99 %s us",
                       figure(byCall.median(), 1).c_str(), figure(direct.median(), 1).c_str(),
                       figure(trivial.median(), 1).c_str(),
                       figure(trivial.percentile(0.99), 1).c_str()));
    return ok;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        auto number = [&] { return std::max(1, std::atoi(value().c_str())); };
        if (a == "--label")
            o.label = value();
        else if (a == "--placement")
            o.placement = value();
        else if (a == "--sim-tcp")
            o.simTcp = value();
        else if (a == "--peer-tcp")
            o.peerTcp = value();
        else if (a == "--ticks")
            o.ticks = number();
        else if (a == "--closes")
            o.closes = number();
        else if (a == "--quits")
            o.quits = number();
        else if (a == "--downloads")
            o.downloads = number();
        else if (a == "--hop-ops")
            o.hopOps = number();
        else if (a == "--header")
            o.header = true;
        else if (a == "--hop-only")
            o.hopOnly = true;
        else if (a == "--only")
            o.only = value();
        else if (a == "--child")
            o.child = value();
        else if (a == "--ini")
            o.ini = value();
        else if (a == "--firmware")
            o.firmware = value();
        else
            return false;
    }
    return true;
}

// A firmware image the station takes into file 1: its header line, then the image.
bool writeFirmware(const std::string& path) {
    QByteArray bytes("KLP1\r\n");
    std::mt19937 random(8);
    for (size_t i = 0; i < imageBytes; ++i) bytes.append(static_cast<char>(random()));
    QFile out(QString::fromStdString(path));
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: link_bench [--label TEXT] [--placement TEXT] --sim-tcp HOST:PORT "
                     "--peer-tcp HOST:PORT [--ticks N] [--closes N] [--quits N] "
                     "[--downloads N] [--hop-ops N] [--header] [--hop-only] [--only PARTS]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A child whose parent is interrupted ends with it.
    if (!o.child.empty()) prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (o.child == "silent-tcp" || o.child == "silent-rtu") return runSilentChild(argc, argv, o);
    if (o.child == "quit-download") return runQuitChild(argc, argv, o);
    if (!o.child.empty()) return 2;

    QTemporaryDir dir;
    o.ini = dir.filePath("tarvolin.ini").toStdString();
    o.firmware = dir.filePath("firmware.bin").toStdString();
    {
        std::ofstream ini(o.ini);
        ini << "[Config]\nIP=127.0.0.1\nMODBUS-IP=1\nMode=Master\nKLP4=1\n";
    }
    if (!dir.isValid() || !writeFirmware(o.firmware)) return 1;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    table = fdopen(dup(STDOUT_FILENO), "w");
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (table == nullptr || null < 0 || dup2(null, STDOUT_FILENO) < 0) return 1;
    if (o.header) {
        std::fprintf(table, "%-10s %-44s | %-52s | %s\n", "platform", "what", "Tarvolin", "target");
        std::fflush(table);
    }

    TimedApplication app(argc, argv);
    auto wanted = [&](const char* part) {
        return (o.only.empty() && (!o.hopOnly || std::strcmp(part, "hop") == 0)) ||
               (!o.only.empty() && o.only.find(part) != std::string::npos);
    };
    bool ok = true;
    if (wanted("silent")) ok = measureSilentPolls(o, self) && ok;
    if (wanted("close") || (wanted("download") && !o.simTcp.empty())) {
        TMainForm form(QString::fromStdString(o.ini));
        form.show();
        runFor(200);
        if (wanted("close")) {
            ok = measureClose(o, form, true) && ok;
            ok = measureClose(o, form, false) && ok;
        }
        if (wanted("download") && !o.simTcp.empty()) ok = measureDownloadGaps(o, app, form) && ok;
    }
    if (wanted("quit") && !o.simTcp.empty()) ok = measureQuits(o, self) && ok;
    if (wanted("hop") && !o.peerTcp.empty()) ok = measureHop(o) && ok;
    return ok ? 0 : 1;
}
