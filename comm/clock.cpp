/*
 * Both counts come from the steady clock, so setting the system time moves neither; the narrowing
 * cast makes tickMs() wrap.
 */
#include "clock.h"

#include <chrono>

namespace tarvolin {

uint32_t tickMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t tickUs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace tarvolin
