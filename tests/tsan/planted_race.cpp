// A race planted on purpose, for the test command to prove that ThreadSanitizer, with the
// program's suppressions and options in force, still sees a race over the program's own data
// between the window's thread and another thread while Qt's event loop runs:
//   planted_race link       the link's thread (a LinkWorker job) writes, a timer slot reads
//   planted_race download   a QThread, as the download thread is, writes; a timer slot reads
// Without ThreadSanitizer it ends after a fraction of a second and says "no race seen";
// under it, the first report ends it with ThreadSanitizer's exit code.
#include "comm/link_worker.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Written on one thread and read on the other with nothing between them: the planted race.
int planted = 0;

void writeForAWhile() {
    for (int i = 0; i < 200; ++i) {
        ++planted;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

class Writer : public QThread {
protected:
    void run() override { writeForAWhile(); }
};

} // namespace

int main(int argc, char** argv) {
    const bool overLink = argc > 1 && std::strcmp(argv[1], "link") == 0;
    const bool overThread = argc > 1 && std::strcmp(argv[1], "download") == 0;
    if (!overLink && !overThread) {
        std::fprintf(stderr, "usage: planted_race link|download\n");
        return 2;
    }
    QApplication app(argc, argv);
    tarvolin::LinkWorker linkThread;
    Writer writer;
    long seen = 0;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] { seen += planted; });
    reader.start(1);
    if (overLink) {
        linkThread.post(
            [] {
                writeForAWhile();
                return tarvolin::rcOk;
            },
            {});
    } else {
        writer.start();
    }
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    app.exec();
    writer.wait();
    linkThread.stop();
    std::printf("no race seen (%ld)\n", seen);
    return 0;
}
