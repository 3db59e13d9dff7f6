/*
 * Hands every caller the same mutex, built on first use.
 */
#include "transaction_lock.h"

namespace tarvolin {

std::mutex& transactionMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace tarvolin
