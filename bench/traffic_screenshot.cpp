// Draws the window as a technician sees the line: the station polled over Modbus TCP, the
// "Data 1" grid with its typed values (the front page's picture), then every fifth request
// answered "busy" and the Traffic tab shown with the status bar under it.
// Usage: traffic_screenshot <traffic png> [<data 1 png>]
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "app/controls/radio_group.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <string>

using namespace tarvolin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: traffic_screenshot <traffic png> [<data 1 png>]\n");
        return 2;
    }
    setMessageBoxHandler([](QWidget*, const MessageBoxCall& call) {
        std::fprintf(stderr, "traffic_screenshot: message: %s\n", qPrintable(call.text));
    });
    sim::SimulatorOptions options;
    options.tcpPort = 0;
    sim::Simulator station(options);
    std::string error;
    if (!station.start(error)) {
        std::fprintf(stderr, "traffic_screenshot: %s\n", error.c_str());
        return 1;
    }
    QTemporaryDir dir;
    TMainForm form(dir.filePath(QStringLiteral("tarvolin.ini")));
    form.findChild<TRadioGroup*>(QStringLiteral("RG_Ser_IP"))->setItemIndex(1);
    form.findChild<QLineEdit*>(QStringLiteral("ED_IP"))
        ->setText(QStringLiteral("127.0.0.1:%1").arg(station.tcpPort()));
    form.show();
    form.findChild<QPushButton*>(QStringLiteral("BTOpen"))->click();
    QTest::qWait(1200);
    if (argc == 3 && !form.grab().save(QString::fromLocal8Bit(argv[2]))) return 1;
    station.setFaults({.busyEvery = 5});
    QTest::qWait(3000);
    form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))
        ->setCurrentWidget(form.findChild<QWidget*>(QStringLiteral("TabTraffic")));
    QTest::qWait(1500);
    const bool saved = form.grab().save(QString::fromLocal8Bit(argv[1]));
    station.stop();
    return saved ? 0 : 1;
}
