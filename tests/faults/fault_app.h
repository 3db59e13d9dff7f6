// The one application object of the fault-injection runs: the download thread reports through
// the Qt event loop, and a process may have only one.
#pragma once

#include <QCoreApplication>

namespace tarvolin::test {

inline QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "fault_injection_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

} // namespace tarvolin::test
