// Which station a restore writes to. The station's serial number (Data 1 registers 0 and 1)
// as the snapshot holds it is set against the one just read from the connected station: the
// writable rows include the serial numbers of the probes registered at the station, so a
// snapshot of one station put onto another overwrites that station's registrations. Anything
// but the same station therefore starts the confirmation with nothing ticked and asks a second
// time before writing. Nothing here talks to a device.
#pragma once

#include "snapshot/snapshot.h"

#include <QString>

#include <span>

namespace tarvolin {

enum class StationMatch {
    Same,      // both serial numbers read, and equal
    Different, // both read, not equal
    Unknown,   // one side's serial number is not known
};

// What one side tells of its serial number.
enum class SerialKnown {
    Read,    // read: the serial text holds it
    Missing, // there is no serial row
    NotRead, // the row is there, but its read failed or never happened
};

struct StationCheck {
    StationMatch match = StationMatch::Unknown;
    SerialKnown snapshot = SerialKnown::Missing;
    SerialKnown connected = SerialKnown::Missing;
    // As the grid shows them; empty unless read.
    QString snapshotSerial;
    QString connectedSerial;
    // What the confirmation says before anything else; empty for the same station.
    QString warning;
    // The yes/no question that OK has to get past before anything is written; empty for the
    // same station.
    QString question;
    bool untickAll = false; // every write starts unticked
    bool askAgain = false;  // OK asks `question` first
};

// `snapshot`: a snapshot's rows; `connected`: the Data 1 rows just read from the connected
// station (rows of other grids in either are passed over).
StationCheck checkStation(std::span<const SnapshotRow> snapshot,
                          std::span<const SnapshotRow> connected);

} // namespace tarvolin
