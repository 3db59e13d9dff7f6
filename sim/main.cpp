// tarvolin-sim: the station simulator as a program. Serves until SIGINT or SIGTERM.
#include "sim/options.h"
#include "sim/simulator.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarvolin::sim;

int main(int argc, char** argv) {
    CommandLine cl;
    std::string error;
    if (!parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), cl, error)) {
        std::fprintf(stderr, "tarvolin-sim: %s\n", error.c_str());
        return 2;
    }
    if (cl.help || cl.version) {
        std::fputs(cl.help ? usageText().c_str() : "tarvolin-sim " TARVOLIN_VERSION_TEXT "\n",
                   stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // The serving thread inherits the blocked signals; this thread takes them with sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Simulator sim(cl.options);
    auto print = [](std::string_view line) {
        std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stdout);
    };
    sim.setNotifier(print);
    if (cl.trace) sim.setTrace(print);
    // A playback of a given length ends the program, as a stop by signal does.
    if (cl.options.playBus && cl.options.playBus->seconds > 0)
        sim.setPlaybackFinished([] { kill(getpid(), SIGTERM); });
    if (!sim.start(error)) {
        std::fprintf(stderr, "tarvolin-sim: %s\n", error.c_str());
        return 1;
    }
    if (const std::vector<std::string>& fleet = sim.stationAddresses(); !fleet.empty())
        std::printf("Modbus TCP stations %zu on %s%s%s\n", fleet.size(), fleet.front().c_str(),
                    fleet.size() > 1 ? " ... " : "", fleet.size() > 1 ? fleet.back().c_str() : "");
    if (cl.options.tcp)
        std::printf("Modbus TCP on %s:%u\n", cl.options.tcpHost.c_str(), sim.tcpPort());
    if (cl.options.rtuTcp)
        std::printf("Modbus RTU over TCP on %s:%u\n", cl.options.rtuTcpHost.c_str(),
                    sim.rtuTcpPort());
    if (cl.options.pty) {
        std::printf(cl.options.playBus ? "Bus playback on %s" : "Modbus RTU on %s",
                    sim.ptyPath().c_str());
        if (!cl.options.ptyLink.empty()) std::printf(" (linked at %s)", cl.options.ptyLink.c_str());
        std::printf("\n");
    }
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    sim.stop();
    std::printf("stopped\n");
    return 0;
}
