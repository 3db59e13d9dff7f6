// What a key pressed in a register grid does to the edit of a value cell.
#pragma once

#include <Qt>

namespace tarvolin {

enum class GridKeyAction {
    None,      // the key is left to the grid
    BeginEdit, // the selected value cell goes into editing and its editor takes the key
    Commit,    // the running edit ends and its value is written
    Cancel,    // the running edit ends without a write
};

// `editing`: an edit runs on a writable row. `selectionWritable`: a writable value cell is
// selected. Only the digit keys of the main keyboard begin an edit: a sign, a point or the
// numeric keypad do not.
GridKeyAction keyActionFor(bool editing, bool selectionWritable, int key,
                           Qt::KeyboardModifiers modifiers);

} // namespace tarvolin
