/*
 * Maps a key press to an edit action: during an edit only Return, Enter and Escape act, otherwise
 * only a digit over a writable selection.
 */
#include "regmap/grid_keys.h"

namespace tarvolin {

GridKeyAction keyActionFor(bool editing, bool selectionWritable, int key,
                           Qt::KeyboardModifiers modifiers) {
    if (editing) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return GridKeyAction::Commit;
        if (key == Qt::Key_Escape) return GridKeyAction::Cancel;
        return GridKeyAction::None;
    }
    // Keypad digits have the same key codes, so the modifier alone tells them apart.
    const bool mainDigit =
        key >= Qt::Key_0 && key <= Qt::Key_9 && !(modifiers & Qt::KeypadModifier);
    return selectionWritable && mainDigit ? GridKeyAction::BeginEdit : GridKeyAction::None;
}

} // namespace tarvolin
