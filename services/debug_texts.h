// The lines the device services and the register grids write to the debug log.
#pragma once

#include <QString>

namespace tarvolin {

// A console text that could not be written.
QString consoleWriteErrorText(int result);
// A failed read of the console, log, FIFO or remote-response file: all use this wording.
QString consoleReadErrorText(int result);
// A remote command that could not be written.
QString remoteWriteErrorText(int result);
// A failed register write: an edited grid value, SetTime, Update.
QString writeErrorText(int result);

} // namespace tarvolin
