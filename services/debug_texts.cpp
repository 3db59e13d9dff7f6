/*
 * Formats failed transactions as debug-log lines: each function sets its own fixed wording before
 * the decimal number that resultNumber gives for the result code.
 */
#include "services/debug_texts.h"

namespace tarvolin {

QString consoleWriteErrorText(ResultCode result) {
    return QString::asprintf("Console Write Error Result:%i", resultNumber(result));
}

QString consoleReadErrorText(ResultCode result) {
    return QString::asprintf("Console Read Error Result:%i", resultNumber(result));
}

QString remoteWriteErrorText(ResultCode result) {
    return QString::asprintf("Remote Write Error Result:%i", resultNumber(result));
}

QString writeErrorText(ResultCode result) {
    return QString::asprintf("Write Error Result:%i", resultNumber(result));
}

} // namespace tarvolin
