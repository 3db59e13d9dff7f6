// One transaction owns the line from its first send to its result. Closing the port or the
// socket takes the same lock, so a Close on the window's thread waits for a transaction that
// the download thread is running instead of pulling the descriptor out from under it.
#pragma once

#include <mutex>

namespace tarvolin {

std::mutex& transactionMutex();

} // namespace tarvolin
