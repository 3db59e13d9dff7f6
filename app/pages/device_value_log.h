// A device row's line in the value log ("Log to file…"), beside the grids' rows, with the
// file's columns: the device's name where a grid row has its grid's, the address as the device
// shows it, the value as shown without its unit, and the registers (or the bit) as they came.
//
//   time,grid,unit,address,name,value,registers
//   2026-12-14T16:30:05.123Z,Energy meter,30,1,Voltage L1-N,230.1,0x3333 0x4366
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <span>

namespace tarvolin {

// What a row of a device brought with one read.
struct DeviceRowLogEntry {
    int row = 0;
    QString device; // the device's name
    int unit = 1;
    uint32_t address = 0; // as shown, in the device's base
    QString name;
    QString text;      // the value as shown, without the unit
    double number = 0; // what the plot draws; NaN for a text
    QString registers; // registersText()
};

// "0x0000 0x3F80" for registers in address order; "1" or "0" for a bit.
QString registersText(std::span<const uint16_t> values, bool bit);

// The line, with its line end, of a row read at `time` (UTC).
QString deviceValueLogLine(const QDateTime& time, const DeviceRowLogEntry& read);

} // namespace tarvolin
