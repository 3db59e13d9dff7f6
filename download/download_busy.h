#pragma once

#include <atomic>

namespace tarvolin {

// Set on the user-interface thread before a transfer starts, cleared by the download thread
// after its last transaction and the file are closed. Every user-interface operation that
// would talk to the device tests it first and does nothing while it is set.
extern std::atomic<bool> downloadBusy;

} // namespace tarvolin
