#pragma once

#include <string_view>
#include <vector>

#include "bench/pipeline.h"

namespace bench {

/// Writes one line into the pipeline and reads until its echo has come back whole, into
/// `echo` (at least the line's size). False when the echo did not come back exactly.
bool roundTrip(Pipeline& pipeline, std::string_view line, std::vector<char>& echo);

/// The two halves of a round trip, for a reading in between: writing the line, and reading
/// until its echo has come back whole.
bool sendLine(Pipeline& pipeline, std::string_view line);
bool awaitEcho(Pipeline& pipeline, std::string_view line, std::vector<char>& echo);

}  // namespace bench
