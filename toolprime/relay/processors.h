// How many processors the wrapper may run on, as far as the relay's choices depend on it.

#pragma once

namespace toolprime {

/// Whether the calling thread may run on three processors or more (its affinity, as taskset
/// sets it): then the relay need not share one processor with its source and its destination.
/// False where the kernel does not say.
bool processorsToSpare();

}  // namespace toolprime
