// The grid paints its cells itself; they must look exactly as the style's item path draws
// them: plain, selected, selected with the focus, disabled, and with text too long for a cell.
#include "app/controls/string_grid_view.h"

#include <QApplication>
#include <QImage>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

namespace tarvolin::test {
namespace {

// Changes of selection, focus or delegate leave their repaints and events queued; running the
// event loop first lets them take effect before the widget is rendered into the image.
QImage paintedGrid(TStringGridView& grid) {
    QApplication::processEvents();
    return grid.grab().toImage();
}

TEST(GridCells, LookAsTheStyleDrawsThem) {
    QStandardItemModel model(6, 3);
    const char* const texts[][3] = {
        {"0-1", "Seriennummer Empfangsstation", "3.000123456"},
        {"2", "Startdatum Empfangsstation", "29.07.2016"},
        {"3", "Anzahl empfangener Fühlerseriennummern und noch etwas mehr Text", "12,50"},
        {"10-11", "Zählwert 1 Universalmodul ", "4294967295 und ein sehr langer Wert"},
        {"20000", "Measurement Flags100", "0xFFFF"},
        {"", "", ""},
    };
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 3; ++c)
            model.setData(model.index(r, c), QString::fromUtf8(texts[r][c]));

    TStringGridView grid({70, 268, 83}, 18);
    grid.setModel(&model);
    grid.resize(420, 160);
    grid.show();
    grid.activateWindow();
    // The style draws a focused cell differently only in the active window, so the cases with and
    // without focus would look alike if the test went on before activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));

    struct Case {
        const char* name;
        int row; // selected and current cell's row, -1 for none
        bool focus;
        bool enabled;
    };
    const Case cases[] = {
        {"plain", -1, false, true},
        {"selected with the focus", 2, true, true},
        {"selected without the focus", 3, false, true},
        {"disabled", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.setEnabled(c.enabled);
        // Clears what the previous case selected, since all cases share one grid; a row of -1 then
        // leaves nothing selected.
        grid.clearSelection();
        if (c.row >= 0) grid.setCurrentIndex(model.index(c.row, 2));
        if (c.focus)
            grid.setFocus();
        else
            grid.clearFocus();

        // The grid is painted twice in the same state, first by its own delegate, then by a plain
        // QStyledItemDelegate, so a difference can only come from the delegate.
        const QImage own = paintedGrid(grid);
        QAbstractItemDelegate* cellDelegate = grid.itemDelegate();
        QStyledItemDelegate styled;
        grid.setItemDelegate(&styled);
        const QImage reference = paintedGrid(grid);
        // The view does not own its delegate, and styled dies at the end of this pass, so the
        // grid's own one goes back first, ahead of the assertion that may leave the test.
        grid.setItemDelegate(cellDelegate);
        // Two null images compare equal, so a failed grab would otherwise pass as a match.
        ASSERT_FALSE(own.isNull());
        EXPECT_TRUE(own == reference);
    }
}

} // namespace
} // namespace tarvolin::test
