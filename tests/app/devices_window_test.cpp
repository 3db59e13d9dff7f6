// The Devices window without a line: the button that opens it moves no other control; rows
// added, edited and removed by the workbench's rules, what is wrong said and the old row kept;
// register map files imported and exported (the shipped map of the simulator's module among
// them), errors with their line and column; the workspace file saved, refused with its line
// and column, opened again at the next start from the settings file, and its devices all
// removed asked about when quitting.
#include "app/pages/device_row_dialog.h"
#include "app/pages/device_rows_model.h"
#include "app/pages/devices_window.h"
#include "app/controls/file_choice.h"
#include "form_fixture.h"
#include "workbench/register_map_file.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QSpinBox>
#include <QTableView>

#include <map>

namespace tarvolin::test {
namespace {

class DevicesWindowTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        setFileChoiceHandler([this](QFileDialog* dialog) {
            chosenDialogs.push_back(dialog->objectName());
            return nextFile;
        });
        setQuestionHandler([this](QWidget*, const MessageBoxCall& call) {
            questions.push_back(call.text);
            return questionAnswer;
        });
        setRowEditHandler([this](QWidget*, const RowEditRequest& request) {
            edited.push_back(request);
            return nextRow;
        });
    }
    void TearDown() override {
        FormFixture::TearDown();
        setFileChoiceHandler({});
        setQuestionHandler({});
        setRowEditHandler({});
    }
    DevicesWindow& openDevices() {
        control<QPushButton>("BtDevices")->click();
        EXPECT_NE(form->devices(), nullptr);
        return *form->devices();
    }
    template <class W> W* devicesControl(const char* name) const {
        return findControl<W>(*form->devices(), name);
    }
    void press(const char* name) { devicesControl<QPushButton>(name)->click(); }
    void write(const QString& name, const QByteArray& contents) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
        nextFile = f.fileName();
    }
    std::vector<DeviceRow> rowsOf(int device) { return form->devices()->rowsOf(device)->rows(); }
    QString lastMessage() const {
        return messages.empty() ? QString() : messages.back().text;
    }

    std::vector<QString> chosenDialogs;
    QString nextFile;
    std::vector<QString> questions;
    bool questionAnswer = true;
    std::vector<RowEditRequest> edited;
    std::optional<RowTexts> nextRow;
};

// Where each named control of the window lies, in the window's coordinates.
std::map<QString, QRect> placesOf(const QWidget& window) {
    std::map<QString, QRect> places;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->isWindow()) continue;
        places[w->objectName()] = QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
    }
    return places;
}

TEST_F(DevicesWindowTest, TheDevicesButtonMovesNoOtherControl) {
    TMainForm& f = createForm();
    showActive(f);
    auto* devicesButton = control<QPushButton>("BtDevices");
    ASSERT_TRUE(devicesButton->isVisible());
    EXPECT_EQ(devicesButton->text(), QStringLiteral("Devices\u2026"));
    const std::map<QString, QRect> with = placesOf(f);
    // The window as it was before the button: everything else where it was.
    devicesButton->hide();
    f.layout()->activate();
    QApplication::processEvents();
    const std::map<QString, QRect> without = placesOf(f);
    ASSERT_GT(without.size(), 80u);
    for (const auto& [name, place] : without) {
        if (name == QStringLiteral("BtDevices")) continue;
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(with.count(name), 1u);
        const QRect now = with.at(name);
        if (name == QStringLiteral("SnapshotState")) {
            // The state line beside it gives the button its room, from its left end.
            EXPECT_EQ(now.top(), place.top());
            EXPECT_EQ(now.height(), place.height());
            EXPECT_EQ(now.right(), place.right());
            EXPECT_LT(now.width(), place.width());
            continue;
        }
        EXPECT_EQ(now, place);
    }
    // It sits in the row of "Service report…", after "Only differing rows".
    const QRect at = with.at(QStringLiteral("BtDevices"));
    EXPECT_EQ(at.top(), with.at(QStringLiteral("BtServiceReport")).top());
    EXPECT_GT(at.left(), with.at(QStringLiteral("CB_OnlyDiffering")).right());
    EXPECT_LT(at.right(), with.at(QStringLiteral("SnapshotState")).left());
}

TEST_F(DevicesWindowTest, RowsKeepTheWorkbenchsRulesAndABadRowLeavesTheOldOne) {
    createForm();
    openDevices();
    press("BtAddDevice");
    ASSERT_EQ(form->devices()->deviceCount(), 1);
    RowTexts good;
    good.name = QStringLiteral("Voltage");
    good.table = QStringLiteral("input-register");
    good.address = QStringLiteral("0");
    good.type = QStringLiteral("f32");
    good.order = QStringLiteral("CDAB");
    good.unit = QStringLiteral("V");
    nextRow = good;
    press("BtAddRow");
    ASSERT_EQ(rowsOf(0).size(), 1u);
    EXPECT_EQ(rowsOf(0)[0].order, RegisterOrder::cdab);
    // The dialog is given the window's check of the fields as typed: a row the device may
    // take passes, the same name again does not.
    ASSERT_EQ(edited.size(), 1u);
    RowTexts another = good;
    another.name = QStringLiteral("Another");
    EXPECT_EQ(edited[0].check(another), std::nullopt);
    EXPECT_TRUE(edited[0].check(good).has_value());

    struct Bad {
        const char* what;
        RowTexts texts;
        const char* said;
    };
    RowTexts writableInput = good;
    writableInput.name = QStringLiteral("Other");
    writableInput.writable = true;
    RowTexts sameName = good;
    sameName.address = QStringLiteral("2");
    RowTexts noOrder = good;
    noOrder.name = QStringLiteral("Third");
    noOrder.order.clear();
    RowTexts badScale = good;
    badScale.name = QStringLiteral("Fourth");
    badScale.scale = QStringLiteral("ten");
    const Bad bad[] = {
        {"writable input", writableInput,
         "Row not added: writable: the table input-register cannot be written"},
        {"name twice", sameName, "Row not added: name: Voltage is the name of another row"},
        {"no order", noOrder, "Row not added: order: "},
        {"scale no number", badScale, "Row not added: scale: \"ten\" is no number"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        nextRow = b.texts;
        press("BtAddRow");
        EXPECT_TRUE(lastMessage().startsWith(QString::fromUtf8(b.said)))
            << lastMessage().toStdString();
        EXPECT_EQ(rowsOf(0).size(), 1u);
        // The dialog would have said the same and stayed open.
        EXPECT_TRUE(edited.back().check(b.texts).has_value());
    }

    // Edited: the row is replaced; a bad edit keeps the row as it was.
    auto* grid = devicesControl<QTableView>("DeviceRowsGrid");
    grid->selectRow(0);
    RowTexts changed = good;
    changed.address = QStringLiteral("12");
    nextRow = changed;
    press("BtEditRow");
    EXPECT_EQ(rowsOf(0)[0].address, 12);
    RowTexts tooFar = good;
    tooFar.address = QStringLiteral("65535"); // f32 needs 65535 and 65536
    nextRow = tooFar;
    press("BtEditRow");
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("Row not changed: address: ")))
        << lastMessage().toStdString();
    EXPECT_EQ(rowsOf(0)[0].address, 12);
    press("BtRemoveRow");
    EXPECT_TRUE(rowsOf(0).empty());

    // A device's name is one of its own.
    press("BtAddDevice");
    auto* name = devicesControl<QLineEdit>("ED_DeviceName");
    name->setText(QStringLiteral("Device 1"));
    emit name->editingFinished();
    EXPECT_EQ(lastMessage(), QStringLiteral("There is a device named Device 1 already"));
    EXPECT_EQ(name->text(), QStringLiteral("Device 2"));
    auto* gaps = devicesControl<QComboBox>("CB_DeviceGaps");
    gaps->setEditText(QStringLiteral("some"));
    emit gaps->lineEdit()->editingFinished();
    EXPECT_EQ(lastMessage(), QStringLiteral("Read across gaps: \"some\" is neither 0 to 2000 nor always"));
    EXPECT_EQ(form->devices()->workspace().devices[1].readAcrossGaps, 0);
}

TEST_F(DevicesWindowTest, RegisterMapsAreImportedAndExportedAndABrokenOneChangesNothing) {
    createForm();
    openDevices();
    press("BtAddDevice");
    // The map shipped for the simulator's measuring module.
    nextFile = QStringLiteral(TARVOLIN_SOURCE_DIR "/workbench/maps/measuring-module.csv");
    press("BtImportRows");
    ASSERT_TRUE(messages.empty()) << lastMessage().toStdString();
    const std::vector<DeviceRow> shipped = rowsOf(0);
    ASSERT_GE(shipped.size(), 40u);

    // Out and in again, in both formats, as the device's base shows addresses.
    devicesControl<QComboBox>("CB_DeviceBase")->setCurrentIndex(1);
    for (const char* name : {"rows.csv", "rows.json"}) {
        SCOPED_TRACE(name);
        nextFile = dir.filePath(QString::fromLatin1(name));
        press("BtExportRows");
        QFile out(nextFile);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        const MapReadResult back = readMapFile(out.readAll(), mapFormatOf(nextFile));
        ASSERT_TRUE(back.map) << back.error.message().toStdString();
        EXPECT_EQ(back.map->base, AddressBase::one);
        EXPECT_EQ(back.map->rows, shipped);
        press("BtImportRows");
        EXPECT_EQ(rowsOf(0), shipped);
    }
    // The replacement was asked for each time the device had rows.
    EXPECT_EQ(questions.size(), 2u);

    // Refused with where it went wrong; the rows stay.
    write(QStringLiteral("broken.csv"),
          "# address base 0\nname,table,address,type\nA,holding-register,1,u16\n"
          "B,holding-register,2,float\n");
    press("BtImportRows");
    EXPECT_TRUE(lastMessage().contains(QStringLiteral("broken.csv: line 4, column ")))
        << lastMessage().toStdString();
    EXPECT_EQ(rowsOf(0), shipped);
    write(QStringLiteral("broken.json"), "{\"addressBase\": 0, \"rows\": [\n  {\"name\": 5}]}");
    press("BtImportRows");
    EXPECT_TRUE(lastMessage().contains(QStringLiteral("broken.json: line 2, column ")))
        << lastMessage().toStdString();
    EXPECT_EQ(rowsOf(0), shipped);
}

TEST_F(DevicesWindowTest, TheWorkspaceIsSavedWholeAndOpensAgainAtTheNextStart) {
    createForm();
    DevicesWindow& w = openDevices();
    press("BtAddDevice");
    nextFile = QStringLiteral(TARVOLIN_SOURCE_DIR "/workbench/maps/measuring-module.csv");
    press("BtImportRows");
    devicesControl<QSpinBox>("SE_DeviceUnit")->setValue(30);
    press("BtAddDevice");
    devicesControl<QSpinBox>("SE_DevicePoll")->setValue(250);
    Workspace made = w.workspace();
    ASSERT_EQ(made.devices.size(), 2u);
    EXPECT_EQ(made.devices[0].unit, 30);
    EXPECT_EQ(made.devices[1].pollMs, 250);

    const QString path = dir.filePath(QStringLiteral("station.json"));
    nextFile = path;
    press("BtSaveWorkspace"); // no file yet: asks for one
    EXPECT_EQ(chosenDialogs.back(), QStringLiteral("SaveWorkspaceDialog"));
    const WorkspaceReadResult saved = loadWorkspaceFile(path);
    ASSERT_TRUE(saved.workspace) << saved.error.message().toStdString();
    EXPECT_EQ(*saved.workspace, made);

    // A workspace refused with its line and column leaves the devices as they are.
    write(QStringLiteral("bad.json"), "{\"devices\": [\n  {\"name\": \"A\", \"unit\": 0}]}");
    press("BtOpenWorkspace");
    EXPECT_TRUE(lastMessage().contains(QStringLiteral("bad.json: line 2, column ")))
        << lastMessage().toStdString();
    EXPECT_EQ(w.workspace(), made);

    // The settings file remembers it, and the next start's Devices window opens it. A change
    // not saved is asked about first; the answer here keeps the window.
    devicesControl<QSpinBox>("SE_DevicePoll")->setValue(300);
    questionAnswer = false;
    EXPECT_FALSE(form->close());
    EXPECT_EQ(questions.back(),
              QStringLiteral("The devices have changes that are not saved. Quit anyway?"));
    // Saved in place, no file asked for.
    const std::size_t chosen = chosenDialogs.size();
    press("BtSaveWorkspace");
    EXPECT_EQ(chosenDialogs.size(), chosen);
    EXPECT_EQ(loadWorkspaceFile(path).workspace->devices[1].pollMs, 300);
    const std::size_t asked = questions.size();
    form->close();
    EXPECT_EQ(questions.size(), asked);
    EXPECT_NE(iniText().find("Workspace=" + path.toStdString()), std::string::npos) << iniText();
    form.reset();
    made.devices[1].pollMs = 300;
    createForm();
    EXPECT_EQ(openDevices().workspace(), made);
    EXPECT_EQ(form->devices()->workspacePath(), path);

    // Every device of the workspace removed is a change too: quitting asks, or the next start
    // would bring them back.
    questionAnswer = true;
    while (form->devices()->deviceCount() > 0) {
        form->devices()->selectDevice(0);
        press("BtRemoveDevice");
    }
    questionAnswer = false;
    const std::size_t beforeQuit = questions.size();
    EXPECT_FALSE(form->close());
    ASSERT_EQ(questions.size(), beforeQuit + 1);
    EXPECT_EQ(questions.back(),
              QStringLiteral("The devices have changes that are not saved. Quit anyway?"));
}

} // namespace
} // namespace tarvolin::test
