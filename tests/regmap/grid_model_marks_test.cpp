// The compare marks of the grid model: set by one call, cleared by another or by a rebuild,
// shown as a tint and a tooltip on the value cell alone.
#include "regmap/grid_model.h"
#include "regmap/tables.h"

#include <QColor>
#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(GridModelMarks, AMarkedValueCellIsTintedAndNamesTheOtherValue) {
    RegisterGridModel model(GroupKind::Virtual);
    model.rebuild(virtualGroups);
    ASSERT_EQ(model.rowCount(), 39);
    std::vector<QString> other(2);
    other[1] = QStringLiteral("12.50");
    model.setOtherValues(other); // shorter than the grid: the rest unmarked

    const QModelIndex marked = model.index(1, RegisterGridModel::ValueColumn);
    EXPECT_EQ(model.otherValue(1), QStringLiteral("12.50"));
    EXPECT_EQ(model.data(marked, Qt::ToolTipRole).toString(), QStringLiteral("Snapshot: 12.50"));
    EXPECT_TRUE(model.data(marked, Qt::BackgroundRole).value<QColor>().isValid());
    for (const QModelIndex& plain :
         {model.index(0, RegisterGridModel::ValueColumn), model.index(38, 2),
          model.index(1, RegisterGridModel::NameColumn)}) {
        EXPECT_FALSE(model.data(plain, Qt::ToolTipRole).isValid());
        EXPECT_FALSE(model.data(plain, Qt::BackgroundRole).isValid());
    }

    model.clearOtherValues();
    EXPECT_FALSE(model.data(marked, Qt::ToolTipRole).isValid());
    model.setOtherValues(other);
    model.rebuild(virtualGroups);
    EXPECT_TRUE(model.otherValue(1).isEmpty());
}

} // namespace
} // namespace tarvolin
