#include "services/debug_texts.h"

namespace tarvolin {

QString consoleWriteErrorText(int result) {
    return QString::asprintf("Console Write Error Result:%i", result);
}

QString consoleReadErrorText(int result) {
    return QString::asprintf("Console Read Error Result:%i", result);
}

QString remoteWriteErrorText(int result) {
    return QString::asprintf("Remote Write Error Result:%i", result);
}

QString writeErrorText(int result) {
    return QString::asprintf("Write Error Result:%i", result);
}

} // namespace tarvolin
