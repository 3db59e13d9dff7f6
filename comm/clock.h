// Monotonic time for the engine's waits and time-outs.
#pragma once

#include <cstdint>

namespace tarvolin {

// Milliseconds of the steady clock as a wrapping 32-bit count. Elapsed time is always taken as
// the unsigned difference of two ticks, so the wrap after 49 days does no harm.
uint32_t tickMs();

// Microseconds of the steady clock, for the inter-frame silence of the RTU line, which at
// high baud rates is shorter than the resolution of tickMs() could measure reliably.
uint64_t tickUs();

} // namespace tarvolin
