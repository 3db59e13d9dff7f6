// The three lines the simulator serves, for suites that run the engine against it over each:
// the line's name in the test's name, and the engine's link opened on it.
#pragma once

#include "comm/link.h"
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tarvolin::sim::test {

enum class Line { Tcp, Rtu, RtuOverTcp };

inline const char* lineName(Line line) {
    return line == Line::Tcp ? "Tcp" : line == Line::Rtu ? "Rtu" : "RtuOverTcp";
}

inline void PrintTo(Line line, std::ostream* out) {
    *out << lineName(line);
}

inline std::string lineTestName(const ::testing::TestParamInfo<Line>& info) {
    return lineName(info.param);
}

// Opens `link` on the simulator's endpoint for the line: its TCP port, its RTU over TCP port,
// or its pseudo-terminal at 19200 baud.
inline ::testing::AssertionResult openLine(ModbusLink& link, const Simulator& sim, Line line) {
    int opened = 0;
    if (line == Line::Tcp) {
        opened = link.tcpConnect(("127.0.0.1:" + std::to_string(sim.tcpPort())).c_str());
    } else if (line == Line::RtuOverTcp) {
        opened = link.rtuOverTcpConnect(("127.0.0.1:" + std::to_string(sim.rtuTcpPort())).c_str());
    } else {
        opened = link.serialOpen(sim.ptyPath().c_str(), 19200, 0);
    }
    if (opened == 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cannot open the " << lineName(line) << " line";
}

} // namespace tarvolin::sim::test
