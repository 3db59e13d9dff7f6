// The confirmation list of "Restore writable…": every write the restore would make, each with a
// tick box, and the rows it leaves alone with the reason; for a snapshot of another station
// than the connected one (snapshot/station_identity.h), a warning above them. It goes through
// one replaceable function, like the message boxes, so that a window can be driven without a
// person.
#pragma once

#include "snapshot/restore_plan.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tarvolin {

struct RestoreConfirmation {
    QString fileName;
    // Shown first, above everything else; while it is set nothing is ticked. Empty when the
    // snapshot was taken from the connected station.
    QString stationWarning;
    std::vector<RestoreWrite> writes; // shown in this order, ticked where `proposed`
    std::vector<RestoreSkip> skipped; // shown below them, never written
};

// The writes the user left ticked (one flag per write, in order), or nothing when the user
// cancelled.
using RestoreConfirmHandler =
    std::function<std::optional<std::vector<bool>>(QWidget* parent, const RestoreConfirmation&)>;

// Replaces how the list is shown; an empty handler restores the modal dialog.
void setRestoreConfirmHandler(RestoreConfirmHandler handler);

std::optional<std::vector<bool>> confirmRestore(QWidget* parent,
                                                const RestoreConfirmation& confirmation);

} // namespace tarvolin
