// The workbench's workspace: the devices on the line, each with its settings and rows, kept
// as one JSON file and written whole.
//
//   {
//     "devices": [
//       {
//         "name": "Energy meter",
//         "unit": 30,
//         "pollMs": 1000,
//         "addressBase": 1,
//         "readAcrossGaps": 0,
//         "rows": [
//           {"name": "Voltage L1", "table": "input-register", "address": 1, ...}
//         ]
//       }
//     ]
//   }
//
// "readAcrossGaps" is the number of undefined registers a request may read over, or "always";
// the rows are those of a register map file's JSON, their addresses in the device's base.
#pragma once

#include "workbench/device_row.h"
#include "workbench/file_error.h"
#include "workbench/request_plan.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace tarvolin {

struct WorkbenchDevice {
    QString name;
    int unit = 1;
    int pollMs = 1000;
    AddressBase base = AddressBase::zero;
    int readAcrossGaps = 0; // kReadAcrossAlways: any gap
    std::vector<DeviceRow> rows;
    bool operator==(const WorkbenchDevice&) const = default;
};

struct Workspace {
    std::vector<WorkbenchDevice> devices;
    bool operator==(const Workspace&) const = default;
};

inline constexpr qsizetype kWorkspaceMaxBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kWorkspaceMaxDevices = 256;
// Unit 0 is the broadcast address, which no device answers; 248-255 are for TCP gateways.
inline constexpr int kMinUnit = 1;
inline constexpr int kMaxUnit = 255;
inline constexpr int kMinPollMs = 10;
inline constexpr int kMaxPollMs = 3600000;
inline constexpr int kMaxReadAcrossGaps = maxReadBits;

// The device's settings and the plan settings they give its requests.
PlanSettings planSettingsOf(const WorkbenchDevice& device);

struct WorkspaceReadResult {
    std::optional<Workspace> workspace;
    FileError error;
};

// Refused, with the line and column of the value: what a register map's JSON refuses in the
// rows, and a top level other than {"devices": [...]}, an unknown or missing field of a device,
// a device name that is empty, too long, with control characters or given twice, a unit outside
// 1-255, a poll rate outside 10-3600000 ms, an address base other than 0 and 1, readAcrossGaps
// other than 0-2000 or "always", more than 256 devices, a file larger than 16 MiB.
WorkspaceReadResult readWorkspaceJson(QByteArrayView contents);
QByteArray writeWorkspaceJson(const Workspace& workspace);

// The file at path, read as readWorkspaceJson; refused when it cannot be read.
WorkspaceReadResult loadWorkspaceFile(const QString& path);
// Written whole or not at all (host/atomic_file.h): false when it could not be written.
bool saveWorkspaceFile(const QString& path, const Workspace& workspace);

} // namespace tarvolin
