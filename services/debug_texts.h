// The lines the device services and the register grids write to the debug log.
#pragma once

#include "comm/result_codes.h"

#include <QString>

namespace tarvolin {

// A console text that could not be written.
QString consoleWriteErrorText(ResultCode result);
// A failed read of the console, log, FIFO or remote-response file: all use this wording.
QString consoleReadErrorText(ResultCode result);
// A remote command that could not be written.
QString remoteWriteErrorText(ResultCode result);
// A failed register write: an edited grid value, SetTime, Update.
QString writeErrorText(ResultCode result);

} // namespace tarvolin
