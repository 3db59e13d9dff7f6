// The window's event loop seen from inside: an application object that times every event it
// delivers. The benchmarks use it to take the time the window spends painting, and to name the
// event that kept the event loop longest from its next turn.
#pragma once

#include <QApplication>
#include <QString>

namespace tarvolin::bench {

class TimedApplication : public QApplication {
public:
    TimedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;

    // Time spent delivering paint work (update requests and paint events, the outermost of a
    // nest each counted once) since the start, in microseconds.
    double paintUs() const { return paintUs_; }

    // The longest delivery of one event from the event loop (nested deliveries inside it are
    // part of it) since the last reset, and what it was.
    struct Longest {
        double us = 0;
        QString what;
    };
    const Longest& longest() const { return longest_; }
    void resetLongest() { longest_ = {}; }

private:
    int depth_ = 0;
    double paintUs_ = 0;
    Longest longest_;
};

} // namespace tarvolin::bench
