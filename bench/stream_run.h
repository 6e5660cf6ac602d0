#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "bench/byte_stream.h"
#include "bench/pipeline.h"

namespace bench {

/// How the driver treats the pipeline's input during one run.
struct StreamRunOptions {
  /// Bytes per write into the pipeline, as a client that writes through a buffered stream.
  std::size_t writeBytes = 64 * 1024;
  /// Keep the input open until all expected output has arrived: a relay that stops at the end
  /// of its input (as a general-purpose one may) must not get the chance to drop the output.
  bool holdInputUntilOutput = false;
  /// Runs once all expected output has arrived, while the input is still held open.
  std::function<void(const Pipeline&)> onOutputComplete;
  /// When not 0: the input's lead is written first, and the rest and the clock start only once
  /// this many bytes of output have arrived, which shows that the lead has passed. The time
  /// then runs from there; a run that ends before never starts the rest.
  std::size_t leadOutputBytes = 0;
  int errorFd = 2;
};

/// What one run measured.
struct StreamOutcome {
  double seconds = 0;
  /// Empty when the output was exactly the expected stream and every program exited with 0.
  std::string problem;
  std::vector<StageEnd> stages;
};

/// Starts the pipeline, feeds `input` into it from one thread while this one reads its output
/// and compares it byte for byte with `expected`, and waits for every program. The time runs
/// from before the first program starts until the last one has been reaped.
StreamOutcome runStream(const std::vector<Command>& stages, const ByteStream& input,
                        const ByteStream& expected, const StreamRunOptions& options = {});

}  // namespace bench
