/*
 * Checks keyActionFor against a table of editor state, writability of the selection, key and
 * modifiers. With no edit running, a digit starts one if the selection is writable and the key
 * does not come from the keypad; during an edit, Return or Enter commits and Escape cancels.
 */
#include "regmap/grid_keys.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(GridKeys, Actions) {
    using A = GridKeyAction;
    struct Case {
        bool editing;
        bool selectionWritable;
        int key;
        Qt::KeyboardModifiers modifiers;
        A action;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, keypad = Qt::KeypadModifier;
    // 0 and 9 are the ends of the digit range. Enter commits although selectionWritable is false
    // there.
    const Case cases[] = {
        {false, true, Qt::Key_0, none, A::BeginEdit},
        {false, true, Qt::Key_9, none, A::BeginEdit},
        {false, true, Qt::Key_5, keypad, A::None},
        {false, true, Qt::Key_Minus, none, A::None},
        {false, true, Qt::Key_Period, none, A::None},
        {false, true, Qt::Key_A, none, A::None},
        {false, false, Qt::Key_5, none, A::None},
        {false, true, Qt::Key_Return, none, A::None},
        {true, true, Qt::Key_Return, none, A::Commit},
        {true, false, Qt::Key_Enter, keypad, A::Commit},
        {true, true, Qt::Key_Escape, none, A::Cancel},
        {true, true, Qt::Key_5, none, A::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyActionFor(c.editing, c.selectionWritable, c.key, c.modifiers), c.action)
            << "key " << std::hex << c.key << " editing " << c.editing;
}

} // namespace
} // namespace tarvolin
