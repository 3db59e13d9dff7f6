/*
 * Looks up row states for the edit; noRow, a row out of range or missing rows give null, hence not
 * writable.
 */
#include "app/window/grid_edit.h"

#include "regmap/grid_model.h"

namespace tarvolin {

const RowState* GridEdit::rowState(int dataRow) const {
    if (!rows || dataRow < 0 || dataRow >= rows->rowCount()) return nullptr;
    return &rows->rowState(dataRow);
}

bool GridEdit::writable(int dataRow) const {
    const RowState* state = rowState(dataRow);
    return state && isWritable(*state);
}

} // namespace tarvolin
