/*
 * Defines the one program-wide instance of the flag, initially clear.
 */
#include "download/download_busy.h"

namespace tarvolin {

std::atomic<bool> downloadBusy{false};

} // namespace tarvolin
