// Draws the Devices window as a technician sees it beside the main window: the station polled
// over Modbus TCP, and on the same line the simulator's measuring module read by its shipped
// register map, with a second device that nobody answers at its unit.
// Usage: workbench_screenshot <png>
#include "app/controls/message_box.h"
#include "app/controls/radio_group.h"
#include "app/pages/devices_window.h"
#include "app/window/mainform.h"
#include "sim/simulator.h"
#include "workbench/register_map_file.h"
#include "workbench/workspace.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <string>

using namespace tarvolin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: workbench_screenshot <png>\n");
        return 2;
    }
    setMessageBoxHandler([](QWidget*, const MessageBoxCall& call) {
        std::fprintf(stderr, "workbench_screenshot: message: %s\n", qPrintable(call.text));
    });
    QFile mapFile(QStringLiteral(TARVOLIN_MODULE_MAP));
    if (!mapFile.open(QIODevice::ReadOnly)) return 1;
    const MapReadResult map = readMapCsv(mapFile.readAll());
    if (!map.map) {
        std::fprintf(stderr, "workbench_screenshot: %s\n", qPrintable(map.error.message()));
        return 1;
    }
    sim::SimulatorOptions options;
    options.tcpPort = 0;
    sim::Simulator station(options);
    std::string error;
    if (!station.start(error)) {
        std::fprintf(stderr, "workbench_screenshot: %s\n", error.c_str());
        return 1;
    }
    QTemporaryDir dir;
    TMainForm form(dir.filePath(QStringLiteral("tarvolin.ini")));
    form.findChild<TRadioGroup*>(QStringLiteral("RG_Ser_IP"))->setItemIndex(1);
    form.findChild<QLineEdit*>(QStringLiteral("ED_IP"))
        ->setText(QStringLiteral("127.0.0.1:%1").arg(station.tcpPort()));
    form.show();
    form.findChild<QPushButton*>(QStringLiteral("BTOpen"))->click();
    QTest::qWait(800);

    Workspace space;
    WorkbenchDevice meter;
    meter.name = QStringLiteral("Energy meter");
    meter.unit = sim::kModuleUnit;
    meter.pollMs = 500;
    meter.base = map.map->base;
    meter.rows = map.map->rows;
    WorkbenchDevice absent;
    absent.name = QStringLiteral("Flow meter");
    absent.unit = 47;
    absent.pollMs = 2000;
    absent.rows = {meter.rows.front()};
    space.devices = {meter, absent};
    const QString path = dir.filePath(QStringLiteral("station.json"));
    if (!saveWorkspaceFile(path, space)) return 1;
    form.BtDevicesClick();
    DevicesWindow& devices = *form.devices();
    devices.resize(1000, 720);
    devices.openWorkspace(path);
    devices.selectDevice(0);
    // The living values, at the end of the map.
    devices.findChild<QTableView*>(QStringLiteral("DeviceRowsGrid"))->scrollToBottom();
    QTest::qWait(4000);
    const bool saved = devices.grab().save(QString::fromLocal8Bit(argv[1]));
    station.stop();
    return saved ? 0 : 1;
}
