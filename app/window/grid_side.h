// One of the two register grids as the handlers see it: the view, its rows and the map it
// shows. Per-grid state is kept in pairs indexed by index().
#pragma once

#include "regmap/tables.h"

namespace tarvolin {

class RegisterGridModel;
class TStringGridView;

struct GridSide {
    TStringGridView* view = nullptr;
    RegisterGridModel* rows = nullptr;
    GroupKind kind = GroupKind::Main;

    // 0 for "Data 1", 1 for "Virtual".
    int index() const { return kind == GroupKind::Main ? 0 : 1; }
};

} // namespace tarvolin
