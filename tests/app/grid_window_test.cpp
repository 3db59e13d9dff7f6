// The register grids in the window, polled and edited against a scripted slave on loopback TCP.
#include "app/controls/radio_group.h"
#include "app/controls/string_grid_view.h"
#include "form_fixture.h"
#include "regmap/grid_model.h"
#include "regmap/grid_rows.h"
#include "support/scripted_slave.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <iterator>
#include <optional>

namespace tarvolin::test {
namespace {

class GridWindow : public FormFixture {
protected:
    // Opens TCP/IP to the slave (which checks KLP4) and shows the window, active, so that the
    // grids have their real size and focus moves as it does for a user. Ticks are run by hand.
    TMainForm& openOnSlave() {
        TMainForm& f = createOpenOverTcp(slave.tcpAddress());
        control<QTimer>("Timer1")->stop();
        showActive(f);
        return f;
    }

    TStringGridView* data1Grid() const { return control<TStringGridView>("Data1Grid"); }
    TStringGridView* data2Grid() const { return control<TStringGridView>("Data2Grid"); }
    // The user picks the page's tab.
    void showPage(const char* tabSheet) const {
        control<QTabWidget>("PageControl1")->setCurrentWidget(control<QWidget>(tabSheet));
    }

    static QString cell(TStringGridView* grid, int row, int col = 2) {
        return grid->model()->index(row, col).data().toString();
    }
    static int rowOfAddress(TStringGridView* grid, const QString& addressText) {
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (cell(grid, r, 0) == addressText) return r;
        return -1;
    }
    static void clickValueCell(TStringGridView* grid, int row) {
        const QModelIndex index = grid->model()->index(row, 2);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }
    // Types into the selected value cell: the first key goes to the grid and opens the cell
    // editor, the others go to the editor. Null when no editor opened.
    static QWidget* typeIntoCell(TStringGridView* grid, int row, const QString& text) {
        QTest::keyClick(grid, text.at(0).toLatin1());
        QWidget* editor = grid->indexWidget(grid->model()->index(row, 2));
        if (editor) QTest::keyClicks(editor, text.mid(1));
        return editor;
    }

    // Requests that arrived since `from`.
    std::vector<Request> requestsSince(size_t from) const {
        const std::vector<Request> all = slave.requests();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    Request lastRequest() const {
        const std::vector<Request> all = slave.requests();
        return all.empty() ? Request{} : all.back();
    }

    ScriptedSlave slave{ScriptedSlave::Transport::tcp};
};

TEST_F(GridWindow, EachTickReadsTheVisibleBlockOfTheActiveGridAndShowsTypedValues) {
    ASSERT_TRUE(slave.ok());
    TMainForm& f = openOnSlave();
    ASSERT_EQ(data1Grid()->model()->rowCount(), 4127);
    ASSERT_EQ(data1Grid()->topRow(), 0);

    // Scrolled to the top: registers 0-65, every tick, since the next block starts below the
    // rows on screen.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(tick(f));
        const Request r = lastRequest();
        EXPECT_EQ(r.unit, 1);
        EXPECT_EQ(r.pdu, (Bytes{0x04, 0x00, 0x00, 0x00, 66}));
    }
    EXPECT_EQ(slave.requestCount(), 2u);
    // The slave answers each register with its own address.
    EXPECT_EQ(cell(data1Grid(), 0), "0.000065536"); // serial number in registers 0-1
    EXPECT_EQ(cell(data1Grid(), 5), "00:00:12");    // time in register 6
    EXPECT_EQ(cell(data1Grid(), 6), "07.00.2000");  // date in register 7
    EXPECT_EQ(cell(data1Grid(), 58), "");           // register 70 was not read

    // "200" puts register 200 at the top: one block of 125 registers, 200-324.
    control<QPushButton>("BT_Adr200")->click();
    EXPECT_EQ(data1Grid()->topRow(), 139);
    ASSERT_TRUE(tick(f));
    EXPECT_EQ(lastRequest().pdu, (Bytes{0x04, 0x00, 0xC8, 0x00, 125}));
    EXPECT_EQ(cell(data1Grid(), 139), "0.013172936"); // 201 * 65536 + 200

    // The Virtual grid reads its first block from the unit UD_VSel shows.
    showPage("TabData2");
    ASSERT_TRUE(tick(f));
    EXPECT_EQ(lastRequest().unit, 2);
    EXPECT_EQ(lastRequest().pdu, (Bytes{0x04, 0x0B, 0xB8, 0x00, 22}));
    EXPECT_EQ(cell(data2Grid(), 0), "0.196676536"); // 3001 * 65536 + 3000

    // No grid page active: nothing is sent.
    showPage("TabConsole");
    ASSERT_TRUE(tick(f));
    EXPECT_EQ(slave.requestCount(), 4u);
}

TEST_F(GridWindow, AReadErrorIsLoggedAndTheRowsKeepTheirValues) {
    ASSERT_TRUE(slave.ok());
    TMainForm& f = openOnSlave();
    ASSERT_TRUE(tick(f));
    ASSERT_EQ(cell(data1Grid(), 5), "00:00:12");

    slave.push({Reply::exception(0x04, 0x02)});
    ASSERT_TRUE(tick(f));
    EXPECT_EQ(control<QPlainTextEdit>("ME_Debug")->toPlainText(),
              "Read Error Result:5 Addr1:0 Addr2:65");
    EXPECT_EQ(cell(data1Grid(), 5), "00:00:12");
}

// A short answer is an error, never zeros: registers the device did not send are not shown
// as 0 ("0.000000000", "00.00.2000"); the block is logged as a wrong answer (-6) after one
// request, and its rows keep their values.
TEST_F(GridWindow, AShortAnswerIsAReadErrorAndTheRowsKeepTheirValues) {
    ASSERT_TRUE(slave.ok());
    TMainForm& f = openOnSlave();
    ASSERT_TRUE(tick(f));
    ASSERT_EQ(cell(data1Grid(), 0), "0.000065536");
    ASSERT_EQ(cell(data1Grid(), 6), "07.00.2000");

    // 8 registers of the 66 asked, all 0.
    slave.push({Reply::frame({0x04, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
    const size_t before = slave.requestCount();
    ASSERT_TRUE(tick(f));
    EXPECT_EQ(slave.requestCount(), before + 1);
    EXPECT_EQ(control<QPlainTextEdit>("ME_Debug")->toPlainText(),
              "Read Error Result:-6 Addr1:0 Addr2:65");
    EXPECT_EQ(cell(data1Grid(), 0), "0.000065536");
    EXPECT_EQ(cell(data1Grid(), 5), "00:00:12");
    EXPECT_EQ(cell(data1Grid(), 6), "07.00.2000");
}

struct EditCase {
    const char* name;
    bool jumpTo200;           // click "200" first
    const char* address;      // address column of the edited row
    const char* typed;        // keys typed, then Enter
    std::optional<Bytes> pdu; // the Write Multiple Registers request, if one is due
    bool writeRefused;        // the slave answers the write with exception 2
    const char* shown;        // value cell afterwards
    const char* debugLine;    // debug log afterwards
    const char* message;      // message box, if any
};

const EditCase editCases[] = {
    {"one register", false, "6", "12:34", Bytes{0x10, 0x00, 0x06, 0x00, 0x01, 0x02, 0x58, 0x5C},
     false, "12:34:00", "", nullptr},
    {"wide row, low register first", true, "200-201", "3.000123456",
     Bytes{0x10, 0x00, 0xC8, 0x00, 0x02, 0x04, 0xE2, 0x40, 0x30, 0x01}, false, "3.000123456", "",
     nullptr},
    {"out of range: the stored value goes back", true, "208", "700",
     Bytes{0x10, 0x00, 0xD0, 0x00, 0x01, 0x02, 0x00, 0xD0}, false, "2.08",
     "Value out of range: 700", nullptr},
    {"a value that would come back with the other sign is refused", true, "208", "400",
     Bytes{0x10, 0x00, 0xD0, 0x00, 0x01, 0x02, 0x00, 0xD0}, false, "2.08",
     "Value out of range: 400", nullptr},
    {"the highest hundredths the row shows", true, "208", "327.67",
     Bytes{0x10, 0x00, 0xD0, 0x00, 0x01, 0x02, 0x7F, 0xFF}, false, "327.67", "", nullptr},
    {"refused write", false, "6", "12:34", Bytes{0x10, 0x00, 0x06, 0x00, 0x01, 0x02, 0x58, 0x5C},
     true, "12:34:00", "Write Error Result:5", nullptr},
    {"no valid date: the edit goes on", true, "207", "32.13.2020", std::nullopt, false,
     "32.13.2020", "", "'32.13.2020' is not a valid date"},
};

TEST_F(GridWindow, ADigitBeginsAnEditAndEnterWritesTheTypedValue) {
    ASSERT_TRUE(slave.ok());
    for (const EditCase& c : editCases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        TMainForm& f = openOnSlave();
        if (c.jumpTo200) control<QPushButton>("BT_Adr200")->click();
        ASSERT_TRUE(tick(f));
        const int row = rowOfAddress(data1Grid(), QString::fromLatin1(c.address));
        ASSERT_GE(row, 0);
        clickValueCell(data1Grid(), row);
        if (c.writeRefused) slave.push({Reply::exception(0x10, 0x02)});
        const size_t before = slave.requestCount();

        QWidget* editor = typeIntoCell(data1Grid(), row, QString::fromLatin1(c.typed));
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(settle());

        const std::vector<Request> sent = requestsSince(before);
        if (c.pdu) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].unit, 1);
            EXPECT_EQ(sent[0].pdu, *c.pdu);
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(cell(data1Grid(), row), c.shown);
        EXPECT_EQ(control<QPlainTextEdit>("ME_Debug")->toPlainText(), c.debugLine);
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].kind, MessageKind::Error);
            EXPECT_EQ(messages[0].text, c.message);
        } else {
            EXPECT_TRUE(messages.empty());
        }
        // A failed conversion keeps the editor; otherwise the edit is over.
        EXPECT_EQ(data1Grid()->cellEditorOpen(), c.message != nullptr);
        EXPECT_EQ(f.gridEdit().editing(), c.message != nullptr);
        control<QPushButton>("BTClose")->click();
        form.reset();
    }
}

// Each address button shows its caption and puts the row of its register, or the first row
// above it, at the top of Data 1. From the bottom up, so that every click moves the grid.
TEST_F(GridWindow, EachAddressButtonPutsItsRegisterAtTheTop) {
    TMainForm& f = createForm();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    for (auto b = std::rbegin(kJumpButtons); b != std::rend(kJumpButtons); ++b) {
        SCOPED_TRACE(b->objectName);
        QPushButton* button = control<QPushButton>(b->objectName);
        EXPECT_EQ(button->text(), b->caption);
        button->click();
        const std::optional<std::size_t> target = jumpTargetRow(f.data1Rows->rows(), b->address);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(data1Grid()->topRow(), static_cast<int>(*target));
    }
}

TEST_F(GridWindow, OnlyDigitsOfTheMainKeyboardBeginAnEdit) {
    ASSERT_TRUE(slave.ok());
    openOnSlave();
    TStringGridView* grid = data1Grid();
    const QModelIndex time = grid->model()->index(5, 2);
    clickValueCell(grid, 5);
    QTest::keyClick(grid, Qt::Key_Minus, Qt::NoModifier);
    QTest::keyClick(grid, Qt::Key_Period, Qt::NoModifier);
    QTest::keyClick(grid, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(grid->indexWidget(time), nullptr);
    QTest::keyClick(grid, Qt::Key_5, Qt::NoModifier);
    EXPECT_NE(grid->indexWidget(time), nullptr);

    // A cell that is not writable cannot be selected, and no digit edits it.
    clickValueCell(grid, 4);
    EXPECT_FALSE(grid->currentIndex().isValid());
    QTest::keyClick(grid, Qt::Key_5, Qt::NoModifier);
    EXPECT_EQ(grid->indexWidget(grid->model()->index(4, 2)), nullptr);
}

// The answer to a read of registers 0-65: each register holds its address, register 6 `time`.
Bytes firstBlockWithTime(uint16_t time) {
    Bytes pdu{0x04, 2 * 66};
    for (uint16_t r = 0; r < 66; ++r) {
        const uint16_t v = r == 6 ? time : r;
        pdu.push_back(static_cast<uint8_t>(v >> 8));
        pdu.push_back(static_cast<uint8_t>(v));
    }
    return pdu;
}

TEST_F(GridWindow, EscapeAndATabChangeEndAnEditWithoutWriting) {
    ASSERT_TRUE(slave.ok());
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "tab change");
        TMainForm& f = openOnSlave();
        ASSERT_TRUE(tick(f));
        clickValueCell(data1Grid(), 5);
        QWidget* editor = typeIntoCell(data1Grid(), 5, QStringLiteral("12:34"));
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), editor);
        // A poll during the edit stores the device's new time (01:00:00) but leaves the cell
        // with what is being typed.
        slave.push({Reply::frame(firstBlockWithTime(1800))});
        ASSERT_TRUE(tick(f));
        EXPECT_EQ(cell(data1Grid(), 5), "12:34");
        const size_t before = slave.requestCount();

        if (escape) {
            QTest::keyClick(editor, Qt::Key_Escape);
        } else {
            // The focus leaves the grid with the page; the page change comes first.
            showPage("TabConsole");
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(slave.requestCount(), before);
        EXPECT_EQ(cell(data1Grid(), 5), "01:00:00");
        EXPECT_FALSE(data1Grid()->cellEditorOpen());
        EXPECT_FALSE(f.gridEdit().editing());
        EXPECT_TRUE(messages.empty());
        control<QPushButton>("BTClose")->click();
        form.reset();
    }
}

TEST_F(GridWindow, UncheckingKlp4OnTheVirtualPageSwitchesToData1) {
    TMainForm& f = createForm();
    EXPECT_EQ(data1Grid()->model()->rowCount(), 3127);
    control<QCheckBox>("CB_KLP4")->click();
    EXPECT_EQ(data1Grid()->model()->rowCount(), 4127);
    EXPECT_EQ(data2Grid()->model()->rowCount(), 39);
    ASSERT_TRUE(f.tabSheetVisible(control<QWidget>("TabData2")));
    showPage("TabData2");

    control<QCheckBox>("CB_KLP4")->click();
    EXPECT_EQ(f.activePage(), control<QWidget>("TabData1"));
    EXPECT_FALSE(f.tabSheetVisible(control<QWidget>("TabData2")));
    EXPECT_EQ(data1Grid()->model()->rowCount(), 3127);
}

TEST_F(GridWindow, EveryAddressOfTheVirtualGridFitsItsColumn) {
    createForm();
    control<QCheckBox>("CB_KLP4")->click();
    TStringGridView* grid = data2Grid();
    const QAbstractItemModel* rows = grid->model();
    ASSERT_EQ(cell(grid, 0, 0), "3000-3001");
    const int column = grid->columnWidth(0);
    for (int r = 0; r < rows->rowCount(); ++r)
        EXPECT_LT(grid->fontMetrics().horizontalAdvance(cell(grid, r, 0)), column - 2)
            << cell(grid, r, 0).toStdString();
}

} // namespace
} // namespace tarvolin::test
