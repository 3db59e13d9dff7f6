// The serial ports present now, from Qt Serial Port (QSerialPortInfo, which asks udev) and the
// links udev keeps under /dev/serial/by-id, in the order and words of port_list.h.
#pragma once

#include "host/port_list.h"

#include <vector>

namespace tarvolin {

std::vector<PortListEntry> presentSerialPorts();

} // namespace tarvolin
