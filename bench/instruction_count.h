#pragma once

#include <string>

#include "bench/byte_stream.h"
#include "bench/pipeline.h"
#include "bench/sample_stats.h"

namespace bench {

/// Runs the command once under callgrind, with `input` on its standard input and `expected`
/// as its exact output, and adds the millions of instructions it executed to `series`. The
/// count does not change with the machine's load; programs that the command starts run
/// natively and are not counted.
void countInstructions(Series& series, const Command& command, const ByteStream& input,
                       const ByteStream& expected);

}  // namespace bench
