/*
 * Prints the version or help text and exits, or else runs the main window until the event loop
 * ends.
 */
#include <QApplication>

#include "host/command_line.h"
#include "app/window/mainform.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Answered before the application object exists: no display is needed for them.
    switch (tarvolin::startActionFor(std::vector<std::string>(argv + 1, argv + argc))) {
    case tarvolin::StartAction::PrintVersion:
        std::fputs(tarvolin::versionText().c_str(), stdout);
        // fputs() may only fill the buffer; the flush shows a failed write, which makes the exit
        // code 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    case tarvolin::StartAction::PrintHelp:
        std::fputs(tarvolin::usageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case tarvolin::StartAction::RunWindow:
        break;
    }
    QApplication app(argc, argv);
    tarvolin::TMainForm form;
    form.show();
    return app.exec();
}
