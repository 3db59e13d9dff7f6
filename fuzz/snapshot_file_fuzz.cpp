// A snapshot file as a spreadsheet, a script or a damaged disk may leave it: read it; a file
// that is accepted must come back unchanged when it is written out and read again, and one that
// is refused must say on which line and why.
//
// Input: the file's bytes.
#include "fuzz_input.h"
#include "snapshot/snapshot_csv.h"

using namespace tarvolin;
using tarvolin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const SnapshotReadResult read = readSnapshotCsv(bytes);
    if (!read.snapshot) {
        require(!read.error.isEmpty(), "a refused file says why");
        return 0;
    }
    const SnapshotReadResult again = readSnapshotCsv(writeSnapshotCsv(*read.snapshot));
    require(again.snapshot.has_value(), "a snapshot written out reads back");
    const auto& a = read.snapshot->rows;
    const auto& b = again.snapshot->rows;
    require(a.size() == b.size(), "every row comes back");
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        require(a[i].grid == b[i].grid && a[i].unit == b[i].unit && a[i].address == b[i].address &&
                    a[i].name == b[i].name && a[i].type == b[i].type &&
                    a[i].writable == b[i].writable && a[i].readResult == b[i].readResult &&
                    a[i].value == b[i].value && a[i].text == b[i].text &&
                    a[i].readAt == b[i].readAt,
                "a row comes back as it was read");
    }
    return 0;
}
