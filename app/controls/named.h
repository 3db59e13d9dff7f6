// A control takes its name when it is made: the name is how the window, its tests and a plugin
// find it (findChild), as the forms library's controls were found by theirs.
#pragma once

#include <QString>

namespace tarvolin {

template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace tarvolin
