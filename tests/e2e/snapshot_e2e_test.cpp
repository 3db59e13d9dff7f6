// The window against the station simulator running in this process: a station's values read
// all at once, saved, compared after the station changed, and put back, over both lines; a
// snapshot of another station written only after a second yes.
#include "app/controls/file_choice.h"
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "app/controls/radio_group.h"
#include "app/pages/snapshot_panel.h"
#include "app/pages/restore_confirm.h"
#include "comm/byte_order.h"
#include "regmap/grid_model.h"
#include "sim/simulator.h"
#include "snapshot/snapshot_csv.h"
#include "tests/app/form_fixture.h"

#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

// Takes station values through their whole round: read, saved to a file, compared, restored,
// logged and plotted. The tests press the window's buttons while handlers answer the dialogs, then
// check three places: the grids and texts of the window, the files on disk, and the registers
// inside the simulator. Settings are changed directly in the simulator, so the window learns of
// them by reading. A test sets nextFile and its handlers before pressing, because the dialogs are
// answered while the button's work runs. A count of write requests shows when nothing was sent.
enum class Line { Tcp, Rtu };

// The word becomes the last part of the test name, so it must be unique among the lines and
// alphanumeric.
std::string lineName(const ::testing::TestParamInfo<Line>& info) {
    return info.param == Line::Tcp ? "Tcp" : "Rtu";
}

// Writable settings of the station that nothing on the station moves by itself, and the
// values the test gives them behind the window's back.
struct Change {
    uint16_t address;
    // Values for consecutive registers, the first one at address.
    std::vector<uint16_t> registers;
};
// Tests pick entries by position: [0] is address 83, whose 0x0042 shows as 66, and [2] is address
// 208, where 0xFB1E is -1250 as a signed number, or -12.50. They also expect one written row per
// entry, so the pair at 200 and 201 counts once. Keep the order when adding entries.
const Change kChanges[] = {
    {83, {0x0042}},          // "Archive Delta Max"
    {84, {0x0003}},          // "Relais Control"
    {208, {0xFB1E}},         // "Alarm Low Fühler reg. 1": -12.50
    {200, {0x5678, 0x1234}}, // "Seriennummer Fühler reg. 1": both registers
};

class SnapshotRoundTrip : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Keeps the whole call, not just its text, since some tests also check the kind of
        // message.
        setMessageBoxHandler(
            [this](QWidget*, const MessageBoxCall& call) { messages.push_back(call); });
        // Answers the file dialogs with nextFile and notes which dialog asked. nextFile keeps its
        // value until a test sets another.
        setFileChoiceHandler([this](QFileDialog* dialog) {
            chosenDialogs.push_back(dialog->objectName());
            return nextFile;
        });

        sim::SimulatorOptions options;
        options.tcpPort = 0;
        options.pty = GetParam() == Line::Rtu;
        station = std::make_unique<sim::Simulator>(options);
        // Write requests as they reach the station, whether it carries them out or not.
        const std::size_t functionAt = GetParam() == Line::Tcp ? 7 : 1; // after MBAP / unit
        // Set before start(), so that no request is missed.
        station->setTrace([this, functionAt](std::string_view line) {
            // The bytes after the marker take three characters each, two hex digits and a space.
            // Over RTU the function code is byte 1, so it starts 6 characters after the start of "
            // < "; over TCP it is byte 7 and starts after 24.
            const std::size_t request = line.find(" < ");
            const std::size_t code = request + 3 + 3 * functionAt;
            // If the marker is absent, the position computed above is meaningless, so this must
            // come before it is used. Lines too short to hold a function code are passed over as
            // well.
            if (request == std::string_view::npos || line.size() < code + 2) return;
            // Hex 10 is the Modbus function that writes multiple registers. Reads have other codes
            // and are not counted.
            if (line.substr(code, 2) == "10") ++writeRequests;
        });
        std::string error;
        ASSERT_TRUE(station->start(error)) << error;

        form = std::make_unique<TMainForm>(dir.filePath(QStringLiteral("tarvolin.ini")));
        if (GetParam() == Line::Tcp) {
            // TCP/IP checks KLP4: the extended map and the Virtual grid of unit 2.
            control<TRadioGroup>("RG_Ser_IP")->setItemIndex(1);
            form->RG_Ser_IPClick();
            control<QLineEdit>("ED_IP")->setText(
                QStringLiteral("127.0.0.1:%1").arg(station->tcpPort()));
        } else {
            control<TRadioGroup>("RG_Ser_IP")->setItemIndex(0);
            control<QComboBox>("CbCom1")->setEditText(QString::fromStdString(station->ptyPath()));
            control<QComboBox>("ComboBaud")->setEditText(QStringLiteral("115200"));
        }
        control<QPushButton>("BTOpen")->click();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
        ASSERT_TRUE(form->connectionOpen());
        // No tick of its own: what the grids hold comes from the buttons under test.
        form->setActivePage(control<QWidget>("TabDebug"));
    }

    // Handlers set by the tests capture locals of the test body by reference, so none may stay
    // behind for the next test. Clearing them here also covers a test that stopped early at a
    // failed ASSERT.
    void TearDown() override {
        form.reset();
        setMessageBoxHandler({});
        setFileChoiceHandler({});
        setRestoreConfirmHandler({});
        setQuestionHandler({});
        setFilesChoiceHandler({});
        if (station) station->stop();
    }

    // Allows a full minute, because reading the whole map takes many requests.
    bool settle() {
        return QTest::qWaitFor([this] { return form->linkIdle(); }, 60000);
    }
    // A failed ASSERT in here ends just this method, not the test that called it; the test goes on
    // and is reported as failed.
    void press(const char* button) {
        control<QPushButton>(button)->click();
        ASSERT_TRUE(settle()) << button;
    }
    template <class W> W* control(const char* name) const { return findControl<W>(*form, name); }
    QString debugText() const { return control<QPlainTextEdit>("ME_Debug")->toPlainText(); }

    // Turns a register address into a row of the Data 1 grid, whose rows differ in number between
    // the two lines. For an unknown address it records a failure and returns 0, so that the caller
    // still has a row to work with.
    int rowAt(uint16_t address) const {
        const auto rows = form->data1Rows->rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].address == address) return int(i);
        ADD_FAILURE() << "no row at " << address;
        return 0;
    }
    // Asks the simulator object itself, not the window, so it shows the true value and works even
    // when the connection is closed.
    uint16_t stationRegister(uint16_t address) {
        return station->withStation([address](sim::Station& s) { return s.reg(address); });
    }
    void changeOnStation(const Change& c) {
        std::vector<uint8_t> bytes(2 * c.registers.size());
        // Modbus carries the high byte first: 0xFB1E becomes FB 1E.
        for (std::size_t i = 0; i < c.registers.size(); ++i) putBe16(&bytes[2 * i], c.registers[i]);
        const uint8_t ex = station->withStation([&](sim::Station& s) {
            return s.writeRegisters(1, c.address, uint16_t(c.registers.size()), bytes);
        });
        // 0 means the station accepted the write; otherwise this is its exception code.
        ASSERT_EQ(ex, 0) << c.address;
    }

    QTemporaryDir dir;
    std::vector<MessageBoxCall> messages;
    std::vector<QString> chosenDialogs;
    QString nextFile;
    std::unique_ptr<sim::Simulator> station;
    std::unique_ptr<TMainForm> form;
    // Atomic, so that the trace may count on another thread than the one that reads it.
    std::atomic<int> writeRequests{0};
};

// Ticks the Data 1 writes of the rows the test changed on the station.
std::vector<bool> tickChanged(const RestoreConfirmation& c) {
    // The answer is matched to the writes by position, so it needs one flag per write, in the same
    // order. A row is known by its first address; for the pair at 200 that is enough.
    std::vector<bool> ticked;
    for (const RestoreWrite& w : c.writes)
        ticked.push_back(w.grid == GroupKind::Main &&
                         std::any_of(std::begin(kChanges), std::end(kChanges),
                                     [&w](const Change& ch) { return ch.address == w.address; }));
    return ticked;
}

// One pass through the whole cycle. The station's values are noted first, so that the end of the
// restore can be judged by the registers and not just by what the window says.
TEST_P(SnapshotRoundTrip, ReadAllSaveChangeCompareRestoreCompare) {
    TMainForm& f = *form;
    // Read all: every row of the map, with the station's values.
    press("BtReadAll");
    EXPECT_FALSE(debugText().contains(QStringLiteral("Read Error"))) << debugText().toStdString();
    std::map<uint16_t, std::vector<uint16_t>> before;
    for (const Change& c : kChanges)
        for (std::size_t i = 0; i < c.registers.size(); ++i)
            before[c.address].push_back(stationRegister(uint16_t(c.address + i)));
    // The cast keeps the low 16 bits, the width of one register.
    EXPECT_EQ(uint16_t(f.data1Rows->rowState(rowAt(83)).value), before[83][0]);

    // Save.
    const QString snapshotPath = dir.filePath(QStringLiteral("station.csv"));
    nextFile = snapshotPath;
    press("BtSaveValues");
    EXPECT_EQ(chosenDialogs.back(), QStringLiteral("SaveValuesDialog"));
    QFile saved(snapshotPath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file is read back with the program's own reader, which also proves that it accepts what
    // the window saved.
    const SnapshotReadResult file = readSnapshotCsv(saved.readAll());
    ASSERT_TRUE(file.snapshot) << file.message().toStdString();
    const bool tcp = GetParam() == Line::Tcp;
    // TCP brings the extended map, with 1000 more rows in the main grid, and the 39 rows of the
    // Virtual grid, which the serial line does not have.
    EXPECT_EQ(file.snapshot->count(GroupKind::Main), tcp ? 4127u : 3127u);
    EXPECT_EQ(file.snapshot->count(GroupKind::Virtual), tcp ? 39u : 0u);
    for (const SnapshotRow& r : file.snapshot->rows) ASSERT_TRUE(r.read()) << r.address;

    // "Only differing rows" has nothing to choose before a comparison.
    auto* onlyDiffering = control<QCheckBox>("CB_OnlyDiffering");
    EXPECT_FALSE(onlyDiffering->isEnabled());

    // The station changes behind the window's back; Compare reads all again and marks them.
    for (const Change& c : kChanges) changeOnStation(c);
    nextFile = snapshotPath;
    press("BtCompare");
    EXPECT_TRUE(onlyDiffering->isEnabled());
    // Ticked here so that the next reading can be seen to clear it.
    onlyDiffering->setChecked(true);
    EXPECT_EQ(chosenDialogs.back(), QStringLiteral("CompareSnapshotDialog"));
    for (const Change& c : kChanges) {
        const int row = rowAt(c.address);
        // A row counts as marked when it holds a value from the other side; an empty text means no
        // difference.
        EXPECT_FALSE(f.data1Rows->otherValue(row).isEmpty()) << c.address;
        // The snapshot's value first; the age of the device's value follows on its own line.
        EXPECT_EQ(
            f.data1Rows
                ->data(f.data1Rows->index(row, RegisterGridModel::ValueColumn), Qt::ToolTipRole)
                .toString()
                .section(QLatin1Char('\n'), 0, 0),
            QStringLiteral("Snapshot: ") + f.data1Rows->otherValue(row));
    }
    // A setting nobody touched stays unmarked ("Module Autoconfig").
    EXPECT_TRUE(f.data1Rows->otherValue(rowAt(81)).isEmpty());
    EXPECT_TRUE(debugText().contains(QStringLiteral("Differs 83 Archive Delta Max")));
    // Reading again makes the marks stale: they go, and every row is shown again.
    press("BtReadAll");
    EXPECT_TRUE(f.data1Rows->otherValue(rowAt(83)).isEmpty());
    EXPECT_FALSE(onlyDiffering->isEnabled());
    EXPECT_FALSE(onlyDiffering->isChecked());
    // Row 81 did not differ, so it is one that the filter would hide; it must be visible again.
    EXPECT_FALSE(control<QTableView>("Data1Grid")->isRowHidden(rowAt(81)));

    // Restore: the changed rows are offered; only they are ticked, so only they are written.
    std::vector<RestoreWrite> offered;
    // Runs while the restore waits for its answer. It copies the offered writes out for the checks
    // below and ticks the rows of kChanges alone.
    setRestoreConfirmHandler([&](QWidget*, const RestoreConfirmation& c) {
        offered = c.writes;
        std::vector<bool> ticked;
        for (const RestoreWrite& w : c.writes)
            ticked.push_back(
                w.grid == GroupKind::Main &&
                std::any_of(std::begin(kChanges), std::end(kChanges),
                            [&w](const Change& ch) { return ch.address == w.address; }));
        return std::optional(ticked);
    });
    messages.clear();
    nextFile = snapshotPath;
    press("BtRestore");
    std::set<uint16_t> offeredAddresses;
    for (const RestoreWrite& w : offered)
        if (w.grid == GroupKind::Main) offeredAddresses.insert(w.address);
    // Checks that the changed rows are among those offered, not that they are the only ones: a
    // value the station moves by itself may differ too.
    for (const Change& c : kChanges) EXPECT_TRUE(offeredAddresses.count(c.address)) << c.address;
    // Compared register by register in the simulator, so both halves of the pair at 200 must be
    // back.
    for (const auto& [address, registers] : before)
        for (std::size_t i = 0; i < registers.size(); ++i)
            EXPECT_EQ(stationRegister(uint16_t(address + i)), registers[i]) << address;
    // One summary for the whole restore, not one message per row; here it must say "4 written and
    // verified, 0 failed".
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Information);
    EXPECT_TRUE(messages[0].text.contains(
        QStringLiteral("%1 written and verified, 0 failed").arg(std::size(kChanges))))
        << messages[0].text.toStdString();
    EXPECT_FALSE(debugText().contains(QStringLiteral("Write Error")));

    // Compare again: the restored rows hold the snapshot's values.
    press("BtCompare");
    for (const Change& c : kChanges)
        EXPECT_TRUE(f.data1Rows->otherValue(rowAt(c.address)).isEmpty()) << c.address;

    // Only the differing rows, on demand.
    control<QCheckBox>("CB_OnlyDiffering")->setChecked(true);
    auto* grid = control<QTableView>("Data1Grid");
    // Row 83 was restored and no longer differs, so the filter now hides it.
    EXPECT_TRUE(grid->isRowHidden(rowAt(83)));
}

// Three restores in turn: a foreign snapshot declined, the same one accepted, and the station's
// own. The handlers stay the same; just the file and the answer change.
TEST_P(SnapshotRoundTrip, ASnapshotOfAnotherStationIsWrittenOnlyAfterASecondYes) {
    press("BtReadAll");
    // The connected station's serial number, which the forged snapshot below must not match.
    ASSERT_EQ(form->data1Rows->cellText(rowAt(0)), QStringLiteral("7.000104711"));
    std::map<uint16_t, uint16_t> before;
    for (const Change& c : kChanges)
        for (std::size_t i = 0; i < c.registers.size(); ++i) {
            const auto address = uint16_t(c.address + i);
            before[address] = stationRegister(address);
        }
    const QString own = dir.filePath(QStringLiteral("station.csv"));
    nextFile = own;
    press("BtSaveValues");
    // The same settings, as if saved at station 7.000104712.
    QFile saved(own);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    SnapshotReadResult file = readSnapshotCsv(saved.readAll());
    ASSERT_TRUE(file.snapshot) << file.message().toStdString();
    // A reference into the snapshot, so the edit lands in the rows that are written out. The two
    // checks make sure that it is the serial number that gets changed.
    SnapshotRow& serial = file.snapshot->rows.front();
    ASSERT_EQ(serial.address, 0);
    ASSERT_EQ(serial.type, vtSerial);
    // The top digit 7 is the part before the point and 0x19908 is 104712, so value and text name
    // the same station. Change both together.
    serial.value = 0x70019908;
    serial.text = QStringLiteral("7.000104712");
    const QString other = dir.filePath(QStringLiteral("other station.csv"));
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::WriteOnly));
    ASSERT_GT(otherFile.write(writeSnapshotCsv(*file.snapshot)), 0);
    // Closed so that the data is on disk before the window opens the file.
    otherFile.close();
    for (const Change& c : kChanges) changeOnStation(c);

    std::vector<RestoreConfirmation> shown;
    setRestoreConfirmHandler([&](QWidget*, const RestoreConfirmation& c) {
        // A copy, because the confirmation belongs to the caller and is needed after the handler
        // has returned.
        shown.push_back(c);
        return std::optional(tickChanged(c)); // the person ticks them all the same
    });
    std::vector<MessageBoxCall> questions;
    bool yes = false;
    // Reads yes by reference, so setting it to true later changes the answer without a new
    // handler.
    setQuestionHandler([&](QWidget*, const MessageBoxCall& question) {
        questions.push_back(question);
        return yes;
    });
    // Compares single registers and gives false at the first one that differs.
    const auto stationHolds = [this](const std::map<uint16_t, uint16_t>& expected) {
        for (const auto& [address, value] : expected)
            if (stationRegister(address) != value) return false;
        return true;
    };
    // Holds five registers for the four changes, since the serial number takes two.
    std::map<uint16_t, uint16_t> changed;
    for (const Change& c : kChanges)
        for (std::size_t i = 0; i < c.registers.size(); ++i)
            changed[uint16_t(c.address + i)] = c.registers[i];

    // Declined: not one write request reaches the station.
    messages.clear();
    // Taken after the changes and just before the restore, so that the difference counts the
    // writes of the restore alone.
    const int writesBefore = writeRequests;
    nextFile = other;
    press("BtRestore");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].stationWarning,
              QStringLiteral("This snapshot was taken from station 7.000104712; the connected "
                             "station is 7.000104711. Nothing is ticked: tick only what belongs on "
                             "the connected station."));
    EXPECT_GE(shown[0].writes.size(), std::size(kChanges));
    // With a foreign snapshot no row may come ticked in advance, even though the rows do differ.
    for (const RestoreWrite& w : shown[0].writes) EXPECT_FALSE(w.proposed) << w.address;
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].kind, MessageKind::Question);
    EXPECT_EQ(questions[0].text,
              QStringLiteral("Write settings from station 7.000104712 onto station 7.000104711?"));
    EXPECT_EQ(writeRequests, writesBefore);
    // The station still holds the values the test gave it, not those of the snapshot.
    EXPECT_TRUE(stationHolds(changed));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(debugText().contains(QStringLiteral("declined, nothing written")));

    // Yes: the ticked rows are written.
    yes = true;
    press("BtRestore");
    // Two in total: each attempt with the foreign snapshot asks anew, and the earlier answer is
    // not remembered.
    EXPECT_EQ(questions.size(), 2u);
    // One request per ticked row, four in all. The two registers of the serial number go together
    // in one request.
    EXPECT_EQ(writeRequests - writesBefore, int(std::size(kChanges)));
    EXPECT_TRUE(stationHolds(before));
    // The declined attempt added no message, so this one belongs to the second.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(
        QStringLiteral("%1 written and verified, 0 failed").arg(std::size(kChanges))))
        << messages[0].text.toStdString();

    // The station's own snapshot: no warning, proposed rows ticked, no second question.
    for (const Change& c : kChanges) changeOnStation(c);
    nextFile = own;
    press("BtRestore");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[2].stationWarning.isEmpty());
    EXPECT_TRUE(std::any_of(shown[2].writes.begin(), shown[2].writes.end(),
                            [](const RestoreWrite& w) { return w.proposed; }));
    // Still two, so the station's own snapshot was written without asking.
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(stationHolds(before));
}

// Spoils some of the requests of one long reading. The file must then show for each row whether it
// was read or refused.
TEST_P(SnapshotRoundTrip, ABlockThatFailsIsLoggedAndMarkedAndTheRestGoOn) {
    sim::FaultConfig faults;
    // Every seventh request is answered as busy, which is Modbus exception 6 and appears as
    // Result:6 in the log and in the rows.
    faults.busyEvery = 7;
    station->setFaults(faults);
    press("BtReadAll");
    // Cleared before saving, so the failures in the file stem from the reading alone.
    station->setFaults({});
    const QStringList errors =
        debugText().split(QLatin1Char('\n')).filter(QStringLiteral("Read Error Result:6 Addr1:"));
    EXPECT_GE(errors.size(), 2);

    const QString path = dir.filePath(QStringLiteral("partial.csv"));
    nextFile = path;
    press("BtSaveValues");
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const SnapshotReadResult file = readSnapshotCsv(saved.readAll());
    ASSERT_TRUE(file.snapshot) << file.message().toStdString();
    std::size_t failed = 0, read = 0;
    for (const SnapshotRow& r : file.snapshot->rows) {
        if (r.readResult == 6) ++failed;
        if (r.read()) ++read;
    }
    EXPECT_GT(failed, 0u);
    EXPECT_GT(read, failed);
    // No third state: a row is either read or refused with 6, and none was skipped after a failed
    // block.
    EXPECT_EQ(failed + read, file.snapshot->rows.size());
}

TEST_P(SnapshotRoundTrip, CancelEndsReadAllAtOnceAndTheRowsNotReachedStayUnread) {
    sim::FaultConfig faults;
    // Each answer is held back for 150 ms, so the reading is still under way when Cancel is
    // pressed.
    faults.delayMs = 150;
    station->setFaults(faults);
    // Clicked directly, since press() would wait for the reading to end and leave nothing to
    // cancel.
    control<QPushButton>("BtReadAll")->click();
    ASSERT_TRUE(form->bulkRunning());
    // The first answer arrives; then Cancel.
    auto* progress = control<QProgressBar>("ReadAllProgress");
    ASSERT_TRUE(QTest::qWaitFor([progress] { return progress->value() >= 1; }, 10000));
    control<QPushButton>("BtCancel")->click();
    // Checked without waiting: Cancel must take effect within the click. The settle() further down
    // lets a request that is still on its way finish.
    EXPECT_FALSE(form->bulkRunning());
    EXPECT_TRUE(control<QPushButton>("BtReadAll")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("BtCancel")->isEnabled());
    ASSERT_TRUE(settle());
    station->setFaults({});

    const QString path = dir.filePath(QStringLiteral("cancelled.csv"));
    nextFile = path;
    press("BtSaveValues");
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const SnapshotReadResult file = readSnapshotCsv(saved.readAll());
    ASSERT_TRUE(file.snapshot) << file.message().toStdString();
    std::size_t read = 0, notRead = 0;
    for (const SnapshotRow& r : file.snapshot->rows) {
        if (r.read()) ++read;
        if (r.readResult == kNotRead) ++notRead;
    }
    // Some rows were read before the cancel and keep their values. The bound of 2000 is below the
    // row count of both lines, 3127 and 4127.
    EXPECT_GT(read, 0u);
    EXPECT_GT(notRead, 2000u);
}

TEST_P(SnapshotRoundTrip, NothingIsWrittenWhenTheConfirmationIsCancelledOrABadFileIsGiven) {
    const QString path = dir.filePath(QStringLiteral("station.csv"));
    press("BtReadAll");
    nextFile = path;
    press("BtSaveValues");
    // Makes one row differ, so that the restore has something to offer.
    changeOnStation(kChanges[0]);

    bool asked = false;
    setRestoreConfirmHandler([&](QWidget*, const RestoreConfirmation& c) {
        // True only if the list was shown with at least one write; an empty list would prove
        // nothing.
        asked = !c.writes.empty();
        // An empty optional means cancelled. That differs from a list with no row ticked.
        return std::optional<std::vector<bool>>();
    });
    press("BtRestore");
    EXPECT_TRUE(asked);
    EXPECT_EQ(stationRegister(kChanges[0].address), kChanges[0].registers[0]);

    // A file of another program: refused with the line and the reason, nothing read or written.
    const QString other = dir.filePath(QStringLiteral("other.csv"));
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Date,Time,Value\n1,2,3\n");
    f.close();
    // Reset, so that the check below shows that the list did not appear for the bad file.
    asked = false;
    messages.clear();
    nextFile = other;
    press("BtRestore");
    EXPECT_FALSE(asked);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("line 1: not a Tarvolin snapshot")))
        << messages[0].text.toStdString();
    EXPECT_EQ(stationRegister(kChanges[0].address), kChanges[0].registers[0]);

    // Close pressed while the list is shown: the ticked rows are said not written.
    setRestoreConfirmHandler([&](QWidget*, const RestoreConfirmation& c) {
        // Closes the connection from inside the confirmation, between the offer and the writes.
        // All rows are then returned as ticked, so it is the closed connection alone that keeps
        // them from being written.
        control<QPushButton>("BTClose")->click();
        return std::optional(std::vector<bool>(c.writes.size(), true));
    });
    const int writesBefore = writeRequests;
    nextFile = path;
    press("BtRestore");
    EXPECT_EQ(writeRequests, writesBefore);
    EXPECT_TRUE(debugText().contains(
        QStringLiteral("Restore from station.csv: nothing written, the connection is closed")))
        << debugText().toStdString();
    // Read from the simulator itself, as the window is no longer connected.
    EXPECT_EQ(stationRegister(kChanges[0].address), kChanges[0].registers[0]);
}

TEST_P(SnapshotRoundTrip, TwoSnapshotsAreComparedWithEachOtherInTheDebugLog) {
    const QString before = dir.filePath(QStringLiteral("before.csv"));
    const QString after = dir.filePath(QStringLiteral("after.csv"));
    press("BtReadAll");
    nextFile = before;
    press("BtSaveValues");
    // The one difference between the two files that the test controls; the station may have moved
    // other values meanwhile.
    changeOnStation(kChanges[0]);
    press("BtReadAll");
    nextFile = after;
    press("BtSaveValues");
    // Choosing two files makes Compare set them against each other instead of against the station.
    // The order given here is the order in the log lines.
    setFilesChoiceHandler([&](QFileDialog*) { return QStringList{before, after}; });
    press("BtCompare");
    setFilesChoiceHandler({});
    EXPECT_TRUE(debugText().contains(QStringLiteral("Compare before.csv with after.csv")));
    const QStringList differs =
        debugText().split(QLatin1Char('\n')).filter(QStringLiteral("Differs 83 Archive Delta Max"));
    // The earlier reading and saving must not have logged such a line, so exactly one is expected.
    ASSERT_EQ(differs.size(), 1) << debugText().toStdString();
    EXPECT_TRUE(differs[0].startsWith(QStringLiteral("Differs 83 Archive Delta Max: before.csv ")));
    // 66 is the 0x0042 that the test put at address 83.
    EXPECT_TRUE(differs[0].endsWith(QStringLiteral(", after.csv 66"))) << differs[0].toStdString();
    // The grids still show the device: no marks from two files.
    EXPECT_TRUE(form->data1Rows->otherValue(rowAt(83)).isEmpty());
    EXPECT_TRUE(control<QLabel>("SnapshotState")->text().contains(QStringLiteral("between")));
}

TEST_P(SnapshotRoundTrip, AStationThatFailsDuringARestoreGetsEachRowReported) {
    const QString path = dir.filePath(QStringLiteral("station.csv"));
    press("BtReadAll");
    nextFile = path;
    press("BtSaveValues");
    for (const Change& c : kChanges) changeOnStation(c);
    std::size_t ticked = 0;
    // Takes the rows as proposed and counts them, so that the reports can be checked against the
    // number ticked. The faults start here, after the list has been made up, so they hit the
    // writes and the reading back.
    setRestoreConfirmHandler([&](QWidget*, const RestoreConfirmation& c) {
        std::vector<bool> flags;
        for (const RestoreWrite& w : c.writes) flags.push_back(w.proposed);
        ticked = std::size_t(std::count(flags.begin(), flags.end(), true));
        // The station turns busy for every third request from here on.
        sim::FaultConfig faults;
        faults.busyEvery = 3;
        station->setFaults(faults);
        return std::optional(flags);
    });
    messages.clear();
    press("BtRestore");
    station->setFaults({});
    ASSERT_GE(ticked, std::size(kChanges));
    const QStringList lines = debugText().split(QLatin1Char('\n'));
    // Each ticked row ends in one of four reports: verified, write refused, written but not read
    // back, or read back with another value. The last three count as failed.
    const qsizetype verified = lines.filter(QStringLiteral(": written and verified")).size();
    const qsizetype failed = lines.filter(QStringLiteral(": failed, Write Error Result:6")).size() +
                             lines.filter(QStringLiteral(": written, not read back")).size() +
                             lines.filter(QStringLiteral(": written, but reads back")).size();
    EXPECT_GT(failed, 0);
    // No row may go unreported or be reported twice, whatever request the fault hits.
    EXPECT_EQ(std::size_t(verified + failed), ticked);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(
        QStringLiteral("%1 written and verified, %2 failed").arg(verified).arg(failed)))
        << messages[0].text.toStdString();
}

TEST_P(SnapshotRoundTrip, ASnapshotThatCannotBeWrittenLeavesNoFileAndSaysSo) {
    press("BtReadAll");
    messages.clear();
    // The folder does not exist, so the file cannot be created.
    nextFile = dir.filePath(QStringLiteral("no such folder/station.csv"));
    press("BtSaveValues");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("could not be written")));
    EXPECT_FALSE(QFile::exists(nextFile));
}

TEST_P(SnapshotRoundTrip, TheValueLogTakesTheChosenRowsOfEveryReadALineEach) {
    TMainForm& f = *form;
    // Row 83 is chosen before row 0, yet the file lists row 0 first: its lines follow the reading,
    // not the order of choice. Row 84 is added and taken back, so it must not appear.
    f.snapshots().LogThisRow(GroupKind::Main, rowAt(83), true);
    f.snapshots().LogThisRow(GroupKind::Main, rowAt(0), true);
    f.snapshots().LogThisRow(GroupKind::Main, rowAt(84), true);
    f.snapshots().LogThisRow(GroupKind::Main, rowAt(84), false);
    const QString path = dir.filePath(QStringLiteral("values.log.csv"));
    nextFile = path;
    press("BtLogToFile");
    EXPECT_EQ(chosenDialogs.back(), QStringLiteral("LogToFileDialog"));
    press("BtReadAll");
    // One tick on "Data 1" reads the top block again, row 0 among its rows.
    control<QTimer>("Timer1")->stop();
    // The timer was stopped first because this page does have a grid to read. A tick of the
    // window's own would add lines that the test does not expect.
    f.setActivePage(control<QWidget>("TabData1"));
    f.Timer1Timer();
    ASSERT_TRUE(settle());
    press("BtLogToFile"); // stops

    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The heading, rows 0 and 83 from the full reading, and row 0 from the tick. Row 83 gets no
    // second line, as the tick does not read it. The empty part after the last line end is
    // dropped.
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("time,grid,unit,address,name,value,registers"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",Data 1,1,0,Seriennummer Empfangsstation,") +
                                  f.data1Rows->cellText(rowAt(0)) + QLatin1Char(',')))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",Data 1,1,83,Archive Delta Max,")))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral(",Data 1,1,0,")));
    EXPECT_TRUE(messages.empty());
}

TEST_P(SnapshotRoundTrip, AFullDiskStopsTheLogWithAMessage) {
    form->snapshots().LogThisRow(GroupKind::Main, rowAt(0), true);
    // On Linux this device can be opened, but writing to it fails as on a full disk.
    nextFile = QStringLiteral("/dev/full");
    press("BtLogToFile");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Logging to /dev/full stopped: ")))
        << messages[0].text.toStdString();
    // The button is back at its starting text, so logging has stopped and the next press would
    // start it anew.
    EXPECT_EQ(control<QPushButton>("BtLogToFile")->text(), QStringLiteral("Log to file…"));
    press("BtReadAll"); // nothing more is written, nothing more is said
    EXPECT_EQ(messages.size(), 1u);
}

TEST_P(SnapshotRoundTrip, APlottedRowGetsAPointFromEveryReadThatBringsIt) {
    TMainForm& f = *form;
    f.snapshots().PlotThisRow(GroupKind::Main, rowAt(208), true);
    f.snapshots().PlotThisRow(GroupKind::Main, rowAt(83), true);
    // Taken back at once, so the chart must end up with one series, that of row 208.
    f.snapshots().PlotThisRow(GroupKind::Main, rowAt(83), false);
    EXPECT_TRUE(f.snapshots().rowPlotted(GroupKind::Main, rowAt(208)));
    EXPECT_FALSE(f.snapshots().rowPlotted(GroupKind::Main, rowAt(83)));
    // Changed before the first reading, so that both points carry the new value.
    changeOnStation(kChanges[2]); // -12.50
    press("BtReadAll");
    press("BtReadAll");
    auto* view = control<QChartView>("PlotChart");
    ASSERT_TRUE(view);
    const QList<QAbstractSeries*> series = view->chart()->series();
    ASSERT_EQ(series.size(), 1);
    auto* line = qobject_cast<QLineSeries*>(series[0]);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->name(), QStringLiteral("208 Alarm Low Fühler reg. 1"));
    // The chart catches up with the points within its refresh.
    ASSERT_TRUE(QTest::qWaitFor([line] { return line->count() == 2; }, 5000)) << line->count();
    // The stored 0xFB1E must be plotted as signed hundredths, the value the grid shows, and not as
    // 64286.
    EXPECT_DOUBLE_EQ(line->at(1).y(), -12.5);
    // Points are in order of time; two readings may fall on the same moment, so equal is allowed.
    EXPECT_LE(line->at(0).x(), line->at(1).x());
}

INSTANTIATE_TEST_SUITE_P(BothLines, SnapshotRoundTrip, ::testing::Values(Line::Tcp, Line::Rtu),
                         lineName);

} // namespace
} // namespace tarvolin::test
