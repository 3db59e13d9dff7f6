// Which station a restore writes to: the snapshot's serial number against the connected
// station's, each read, not read or not there, and what the confirmation then says and does.
#include "snapshot/station_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolin {
namespace {

// The top 4 bits are the 7 before the point, and the low 28 bits, 0x19907, are 104711.
constexpr int32_t kStationA = 0x70019907; // 7.000104711
// Differs from the first station in the last digit only, so a comparison of anything less than the
// whole number would take the two for the same.
constexpr int32_t kStationB = 0x70019908; // 7.000104712

// Builds a row the way a grid or a file would hold it after a read with the given result. A row
// that failed or was not read keeps the default value and text, so the value passed for it has no
// effect.
SnapshotRow row(uint16_t address, uint8_t type, int32_t value, int readResult = 0,
                GroupKind grid = GroupKind::Main) {
    SnapshotRow r;
    r.grid = grid;
    r.address = address;
    r.type = type;
    r.readResult = readResult;
    if (readResult == 0) {
        r.value = value;
        // Deliberately no serial number: a check that took its answer from the text instead of the
        // value would fail the expected warnings.
        r.text = QStringLiteral("as the file has it");
    }
    return r;
}

// The serial number row as the cases need it: register 0 of the main grid, with the serial type.
// Other cases leave out or change one of these to get a row that must not count.
SnapshotRow serial(int32_t value, int readResult = 0) {
    return row(0, vtSerial, value, readResult);
}

// A few rows around the serial number, as a grid or a file has them.
std::vector<SnapshotRow> rows(std::vector<SnapshotRow> first) {
    first.push_back(row(2, vtDate, 8445));
    first.push_back(row(83, vtUnsigned, 5));
    // A decoy: a serial-typed row in the virtual grid that carries the second station's number. In
    // the case without a serial row in the snapshot, a search that ignored the grid would find it
    // and report the same station as the connected one instead of an unknown one.
    first.push_back(row(3000, vtSerial, kStationB, 0, GroupKind::Virtual));
    return first;
}

// One pairing of snapshot and connected rows with everything checkStation() should conclude from
// it. The two SerialKnown fields are kept apart from the match because Unknown can come from
// either side.
struct StationCase {
    const char* what;
    std::vector<SnapshotRow> snapshot;
    std::vector<SnapshotRow> connected;
    StationMatch match;
    SerialKnown snapshotKnown;
    SerialKnown connectedKnown;
    std::string warning; // empty for the same station
    std::string question;
};

// Joins the two half sentences with the fixed ending, so that each case names only what differs.
// Called only for cases where the stations are not known to be the same.
std::string warning(const std::string& snapshot, const std::string& connected) {
    return snapshot + "; " + connected +
           ". Nothing is ticked: tick only what belongs on the connected station.";
}

// Covers a read, a failed, a never read and an absent serial number on the snapshot's side, and a
// read, a failed and an absent one on the connected side. The wording for the snapshot tells "not
// read" from "holds none", while the connected station has one wording for both.
std::vector<StationCase> cases() {
    const std::string fromA = "This snapshot was taken from station 7.000104711";
    const std::string unread = "This snapshot does not say which station it was taken from (its "
                               "serial number was not read)";
    const std::string none = "This snapshot does not say which station it was taken from (it "
                             "holds no serial number)";
    const std::string toB = "the connected station is 7.000104712";
    // Used both for a failed read and for a connected station without rows; only the SerialKnown
    // value tells these two apart.
    const std::string toUnread = "the serial number of the connected station could not be read";
    const std::string askAtoB = "Write settings from station 7.000104711 onto station 7.000104712?";
    const std::string askUnknownToB =
        "Write settings from an unknown station onto station 7.000104712?";
    const std::string askAToUnread = "Write settings from station 7.000104711 onto a station "
                                     "whose serial number could not be read?";
    return {
        {"the same station", rows({serial(kStationA)}), rows({serial(kStationA)}),
         StationMatch::Same, SerialKnown::Read, SerialKnown::Read, "", ""},
        {"another station", rows({serial(kStationA)}), rows({serial(kStationB)}),
         StationMatch::Different, SerialKnown::Read, SerialKnown::Read, warning(fromA, toB),
         askAtoB},
        {"the snapshot's serial number failed to read", rows({serial(0, 6)}),
         rows({serial(kStationB)}), StationMatch::Unknown, SerialKnown::NotRead, SerialKnown::Read,
         warning(unread, toB), askUnknownToB},
        {"the snapshot's serial number was never read", rows({serial(0, kNotRead)}),
         rows({serial(kStationB)}), StationMatch::Unknown, SerialKnown::NotRead, SerialKnown::Read,
         warning(unread, toB), askUnknownToB},
        {"the snapshot has no serial row", rows({}), rows({serial(kStationB)}),
         StationMatch::Unknown, SerialKnown::Missing, SerialKnown::Read, warning(none, toB),
         askUnknownToB},
        {"the snapshot's register 0 is of another map", rows({row(0, vtUnsigned, 7)}),
         rows({serial(kStationB)}), StationMatch::Unknown, SerialKnown::Missing, SerialKnown::Read,
         warning(none, toB), askUnknownToB},
        {"the connected station's serial number failed to read", rows({serial(kStationA)}),
         rows({serial(0, 4)}), StationMatch::Unknown, SerialKnown::Read, SerialKnown::NotRead,
         warning(fromA, toUnread), askAToUnread},
        {"the connected station has no Data 1 rows",
         rows({serial(kStationA)}),
         {},
         StationMatch::Unknown,
         SerialKnown::Read,
         SerialKnown::Missing,
         warning(fromA, toUnread),
         askAToUnread},
        {"neither is known", rows({serial(0, kNotRead)}), rows({serial(0, 6)}),
         StationMatch::Unknown, SerialKnown::NotRead, SerialKnown::NotRead,
         warning(unread, toUnread),
         "Write settings from an unknown station onto a station whose serial number could not be "
         "read?"},
    };
}

TEST(StationIdentity, TheSnapshotsStationAgainstTheConnectedOne) {
    for (const StationCase& c : cases()) {
        // Names the case in each failure message of this round, since the checks below do not
        // print it themselves.
        SCOPED_TRACE(c.what);
        const StationCheck check = checkStation(c.snapshot, c.connected);
        EXPECT_EQ(check.match, c.match);
        EXPECT_EQ(check.snapshot, c.snapshotKnown);
        EXPECT_EQ(check.connected, c.connectedKnown);
        EXPECT_EQ(check.warning.toStdString(), c.warning);
        EXPECT_EQ(check.question.toStdString(), c.question);
        // Only a proven match leaves the ticks alone and skips the second question. An unknown
        // station is treated just like a different one.
        const bool same = c.match == StationMatch::Same;
        EXPECT_EQ(check.untickAll, !same);
        EXPECT_EQ(check.askAgain, !same);
        // A serial number text is present exactly when that side's number was read, so an empty
        // text can stand for "not known".
        EXPECT_EQ(check.snapshotSerial.isEmpty(), c.snapshotKnown != SerialKnown::Read);
        EXPECT_EQ(check.connectedSerial.isEmpty(), c.connectedKnown != SerialKnown::Read);
    }
}

// The registers decide, not the text a file carries: a hand-edited text names no other
// station, and the serial is shown as the grid shows it.
TEST(StationIdentity, TheRegistersNameTheStationNotTheFilesText) {
    std::vector<SnapshotRow> saved = rows({serial(kStationA)});
    // rows() appends its own rows after those it is given, so the serial number row is still the
    // first.
    saved[0].text = QStringLiteral("9.999999999");
    const StationCheck same = checkStation(saved, rows({serial(kStationA)}));
    EXPECT_EQ(same.match, StationMatch::Same);
    EXPECT_EQ(same.snapshotSerial, QStringLiteral("7.000104711"));

    // The same altered text against another station: the match must fail because of the value, and
    // the number reported is still the one formed from it.
    const StationCheck other = checkStation(saved, rows({serial(kStationB)}));
    EXPECT_EQ(other.match, StationMatch::Different);
    EXPECT_EQ(other.snapshotSerial, QStringLiteral("7.000104711"));
    EXPECT_EQ(other.connectedSerial, QStringLiteral("7.000104712"));
}

} // namespace
} // namespace tarvolin
