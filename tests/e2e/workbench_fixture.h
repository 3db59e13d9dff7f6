// The main window open on the station simulator's pseudo-terminal at 115200 baud, its Devices
// window with the devices a test gives it: the measuring module's rows made from the
// simulator's own map (sim/module_map.h), and the tick's timing read from the Traffic log's
// frames of the station's poll requests.
#pragma once

#include "app/controls/file_choice.h"
#include "app/controls/message_box.h"
#include "app/controls/radio_group.h"
#include "app/pages/device_rows_model.h"
#include "app/pages/devices_window.h"
#include "app/window/device_link.h"
#include "app/window/mainform.h"
#include "comm/function_codes.h"
#include "monitor/traffic_log.h"
#include "sim/module_map.h"
#include "sim/simulator.h"
#include "workbench/workspace.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarvolin::test {

template <class W> W* findControl(const QWidget& form, const char* name) {
    W* control = form.findChild<W*>(QLatin1String(name));
    if (!control) ADD_FAILURE() << "no control " << name;
    return control;
}

// The measuring module's points as workbench rows, named after the map (a name the map gives
// twice gets its address), in the map's table and order.
inline std::vector<DeviceRow> moduleRows(sim::ModuleTable only, bool all = false) {
    std::vector<DeviceRow> rows;
    std::set<QString> names;
    for (const sim::ModulePoint& p : sim::modulePoints()) {
        if (!all && p.table != only) continue;
        DeviceRow r;
        r.name = QString::fromLatin1(p.name);
        if (!names.insert(r.name).second) r.name += QStringLiteral(" @%1").arg(p.address);
        switch (p.table) {
        case sim::ModuleTable::coils: r.table = RegisterTable::coil; break;
        case sim::ModuleTable::discreteInputs: r.table = RegisterTable::discreteInput; break;
        case sim::ModuleTable::holdingRegisters: r.table = RegisterTable::holdingRegister; break;
        case sim::ModuleTable::inputRegisters: r.table = RegisterTable::inputRegister; break;
        }
        r.address = p.address;
        switch (p.type) {
        case sim::PointType::bit: r.type = {ValueKind::bit}; break;
        case sim::PointType::u16: r.type = {ValueKind::u16}; break;
        case sim::PointType::u32: r.type = {ValueKind::u32}; break;
        case sim::PointType::u64: r.type = {ValueKind::u64}; break;
        case sim::PointType::f32: r.type = {ValueKind::f32}; break;
        case sim::PointType::f64: r.type = {ValueKind::f64}; break;
        case sim::PointType::text:
            r.type = {ValueKind::string, uint8_t(p.textRegisters)};
            break;
        }
        if (hasOrder(r.type))
            r.order = *orderFromName(QString::fromLatin1(p.order), registerCount(r.type)).order;
        // A scaled whole number takes a scale; the map's 1 is the default.
        if (p.scale != 1) r.scale = p.scale;
        r.unit = QString::fromLatin1(p.unit);
        r.writable = p.writable;
        EXPECT_FALSE(checkRow(r)) << p.name;
        rows.push_back(r);
    }
    return rows;
}

inline WorkbenchDevice moduleDevice(std::vector<DeviceRow> rows, int pollMs = 200) {
    WorkbenchDevice d;
    d.name = QStringLiteral("Energy meter");
    d.unit = sim::kModuleUnit;
    d.pollMs = pollMs;
    d.rows = std::move(rows);
    return d;
}

// A virtual module unit of the station read as plain input registers: its universal module
// block, which it answers whole.
inline WorkbenchDevice virtualUnitDevice(int unit) {
    WorkbenchDevice d;
    d.name = QStringLiteral("Virtual unit %1").arg(unit);
    d.unit = unit;
    d.pollMs = 300;
    d.readAcrossGaps = kReadAcrossAlways;
    const auto row = [](const char* name, uint16_t address, ValueKind kind) {
        DeviceRow r;
        r.name = QString::fromLatin1(name);
        r.table = RegisterTable::inputRegister;
        r.address = address;
        r.type = {kind};
        return r;
    };
    d.rows = {row("Serial number", 3000, ValueKind::u32), row("Signal", 3004, ValueKind::u16),
              row("Measure time", 3007, ValueKind::u16), row("Counter", 3010, ValueKind::u32),
              row("Firmware", 3020, ValueKind::hex)};
    return d;
}

class WorkbenchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setMessageBoxHandler([this](QWidget*, const MessageBoxCall& call) {
            messages.push_back(call);
        });
        setQuestionHandler([this](QWidget*, const MessageBoxCall& call) {
            questions.push_back(call);
            return answer;
        });
        setFileChoiceHandler([this](QFileDialog* dialog) {
            chosenDialogs.push_back(dialog->objectName());
            return nextFile;
        });
        sim::SimulatorOptions options;
        options.tcp = false;
        options.pty = true;
        station = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(station->start(error)) << error;
    }
    void TearDown() override {
        form.reset();
        setMessageBoxHandler({});
        setQuestionHandler({});
        setFileChoiceHandler({});
        if (station) station->stop();
    }

    template <class W> W* control(const char* name) const { return findControl<W>(*form, name); }
    template <class W> W* devicesControl(const char* name) const {
        return findControl<W>(*devices(), name);
    }
    DevicesWindow* devices() const { return form->devices(); }

    // The window made and opened on the simulator's pseudo-terminal, RTU at 115200 baud.
    TMainForm& openOnPty() {
        form = std::make_unique<TMainForm>(dir.filePath(QStringLiteral("tarvolin.ini")));
        control<TRadioGroup>("RG_Ser_IP")->setItemIndex(0);
        control<QComboBox>("CbCom1")->setEditText(QString::fromStdString(station->ptyPath()));
        control<QComboBox>("ComboBaud")->setEditText(QStringLiteral("115200"));
        QObject::connect(form.get(), &TMainForm::tickStarted, form.get(), [this] {
            tickStarts.push_back(uint64_t(QDateTime::currentMSecsSinceEpoch()) * 1000);
        });
        control<QPushButton>("BTOpen")->click();
        EXPECT_TRUE(QTest::qWaitFor([this] { return form->linkIdle(); }, 10000));
        EXPECT_TRUE(form->connectionOpen());
        EXPECT_TRUE(messages.empty());
        return *form;
    }
    // "Devices…" pressed and the workspace of these devices opened through its button.
    DevicesWindow& openDevices(const std::vector<WorkbenchDevice>& list) {
        control<QPushButton>("BtDevices")->click();
        DevicesWindow* w = devices();
        EXPECT_NE(w, nullptr);
        if (!connectedOutcomes) {
            QObject::connect(w, &DevicesWindow::writeEnded, w,
                             [this](int, int, const DevicePoller::WriteOutcome& outcome) {
                                 outcomes.push_back(outcome);
                             });
            connectedOutcomes = true;
        }
        Workspace space;
        space.devices = list;
        const QString path = dir.filePath(QStringLiteral("workspace.json"));
        EXPECT_TRUE(saveWorkspaceFile(path, space));
        nextFile = path;
        devicesControl<QPushButton>("BtOpenWorkspace")->click();
        EXPECT_EQ(w->deviceCount(), int(list.size()));
        return *w;
    }

    // Types the text into the row's value cell, as the grid's editor hands it over.
    void type(int device, int row, const QString& text) {
        DeviceRowsModel* rows = devices()->rowsOf(device);
        ASSERT_TRUE(rows->setData(rows->index(row, DeviceRowsModel::ValueColumn), text));
    }
    // The outcome of the write typed last, once it has ended.
    DevicePoller::WriteOutcome typedAndWritten(int device, int row, const QString& text) {
        const std::size_t before = outcomes.size();
        type(device, row, text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcomes.size() > before; }, 10000));
        return outcomes.size() > before ? outcomes.back() : DevicePoller::WriteOutcome{};
    }
    // Every row of the device holds a fresh answer.
    bool allRowsRead(int device) const {
        const DeviceRowsModel* rows = devices()->rowsOf(device);
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->lastResult(r) != 0 || rows->rowStale(r)) return false;
        return true;
    }
    uint64_t cycles(int device) const {
        return devices()->poller().cycles(devices()->deviceId(device));
    }
    int rowNamed(int device, const QString& name) const {
        const DeviceRowsModel* rows = devices()->rowsOf(device);
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->row(r).name == name) return r;
        ADD_FAILURE() << "no row " << name.toStdString();
        return 0;
    }
    // The wall-clock times (microseconds) of the station's poll requests since `from`: each
    // tick reads one block of "Data 1" from the station (function 4 to unit 1), first sends
    // only.
    std::vector<uint64_t> stationPollTimes(uint64_t from) const {
        std::vector<uint64_t> times;
        const TrafficLog& log = form->traffic();
        log.forEach(from, log.endSeq(), [&](const TrafficRecord& r) {
            if (!r.isAnswer() && r.attempt == 0 && r.bytes.size() >= 2 && r.bytes[0] == 1 &&
                r.bytes[1] == fcReadInputRegisters)
                times.push_back(r.wallUs);
        });
        return times;
    }
    // For each tick begun since tick `fromTick`: how long after its start its first request to
    // the station went on the line. Work of the workbench still on the line when the tick
    // began would hold it up.
    std::vector<int64_t> tickHoldUps(std::size_t fromTick) const {
        std::vector<uint64_t> requests;
        const TrafficLog& log = form->traffic();
        log.forEach(log.firstSeq(), log.endSeq(), [&](const TrafficRecord& r) {
            if (!r.isAnswer() && r.attempt == 0 && !r.bytes.empty() && r.bytes[0] == 1)
                requests.push_back(r.wallUs);
        });
        std::vector<int64_t> holdUps;
        for (std::size_t t = fromTick; t < tickStarts.size(); ++t) {
            const auto first = std::lower_bound(requests.begin(), requests.end(),
                                                tickStarts[t] > 2000 ? tickStarts[t] - 2000 : 0);
            if (first == requests.end()) break; // the last tick's request is still to come
            holdUps.push_back(std::max<int64_t>(0, int64_t(*first) - int64_t(tickStarts[t])) /
                              1000);
        }
        return holdUps;
    }
    static int64_t longestGapMs(const std::vector<uint64_t>& times) {
        int64_t longest = 0;
        for (std::size_t i = 1; i < times.size(); ++i)
            longest = std::max<int64_t>(longest, int64_t(times[i] - times[i - 1]) / 1000);
        return longest;
    }

    QTemporaryDir dir;
    std::unique_ptr<sim::Simulator> station;
    std::unique_ptr<TMainForm> form;
    std::vector<MessageBoxCall> messages;
    std::vector<MessageBoxCall> questions;
    bool answer = true;
    std::vector<QString> chosenDialogs;
    QString nextFile;
    std::vector<DevicePoller::WriteOutcome> outcomes;
    bool connectedOutcomes = false;
    // The wall-clock time (microseconds) each tick began.
    std::vector<uint64_t> tickStarts;
};

} // namespace tarvolin::test
