// Draws the window as a technician sees a comparison: a station read and saved, five of its
// update settings changed afterwards, then "Compare with…" against the saved snapshot, the
// grid showing the update settings. Usage: compare_screenshot <png>
#include "app/controls/file_choice.h"
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "app/controls/radio_group.h"
#include "comm/byte_order.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <string>

using namespace tarvolin;

// Returns 2 for wrong usage, 1 when a step fails and 0 once the picture is written. The order
// matters: the snapshot must be saved before the station's registers change, or the comparison
// would have no differences to show.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: compare_screenshot <png>\n");
        return 2;
    }
    setMessageBoxHandler([](QWidget*, const MessageBoxCall& call) {
        std::fprintf(stderr, "compare_screenshot: message: %s\n", qPrintable(call.text));
    });
    sim::SimulatorOptions options;
    // Port 0 lets the system pick a free one; the real number is read from the station after start
    // and typed into the address field below.
    options.tcpPort = 0;
    sim::Simulator station(options);
    std::string error;
    if (!station.start(error)) {
        std::fprintf(stderr, "compare_screenshot: %s\n", error.c_str());
        return 1;
    }
    QTemporaryDir dir;
    const QString snapshot = dir.filePath(QStringLiteral("station-0815.csv"));
    // Saving and comparing both get this path, so the comparison reads the file that the save has
    // just written.
    setFileChoiceHandler([&](QFileDialog*) { return snapshot; });

    // The settings file lies in the temporary folder too, which keeps the run apart from the
    // user's own settings. The form is declared after the station and the folder, so it is
    // destroyed before them.
    TMainForm form(dir.filePath(QStringLiteral("tarvolin.ini")));
    form.findChild<TRadioGroup*>(QStringLiteral("RG_Ser_IP"))->setItemIndex(1);
    form.RG_Ser_IPClick();
    form.findChild<QLineEdit*>(QStringLiteral("ED_IP"))
        ->setText(QStringLiteral("127.0.0.1:%1").arg(station.tcpPort()));
    form.show();
    // Clicks only start the work, so each press runs the event loop until the link is idle; false
    // means it was still busy after 20 seconds.
    const auto settle = [&] { return QTest::qWaitFor([&] { return form.linkIdle(); }, 20000); };
    const auto press = [&](const char* name) {
        form.findChild<QPushButton*>(QLatin1String(name))->click();
        return settle();
    };
    // An idle link alone does not prove that opening worked, so the connection is checked before
    // the reading starts.
    if (!press("BTOpen") || !form.connectionOpen() || !press("BtReadAll") ||
        !press("BtSaveValues")) {
        std::fprintf(stderr, "compare_screenshot: no connection to the simulator\n");
        return 1;
    }
    // The spare's update settings differ from the saved station's.
    const std::pair<uint16_t, uint16_t> changes[] = {{72, 1}, {74, 3}, {81, 0}, {83, 66}, {84, 2}};
    for (const auto& [address, value] : changes) {
        uint8_t bytes[2];
        // Registers are written high byte first: 66 becomes 0x00 0x42.
        putBe16(bytes, value);
        station.withStation([&, address = address](sim::Station& s) {
            return s.writeRegisters(1, address, 1, bytes);
        });
    }
    // Brings the grid to the changed registers, 72 to 84, before the picture is taken.
    form.JumpToAddress(70);
    if (!press("BtCompare")) return 1;
    // Events keep running during this wait, so pending repaints are done before the grab.
    QTest::qWait(200);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "compare_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
