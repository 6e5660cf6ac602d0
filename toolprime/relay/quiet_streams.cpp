#include "toolprime/relay/quiet_streams.h"

#include <fcntl.h>

#include "support/proc_fields.h"

namespace toolprime {

StreamCalls::StreamCalls() : io_(::open("/proc/self/io", O_RDONLY | O_CLOEXEC)) {}

std::optional<std::uint64_t> StreamCalls::count() {
  if (!io_) return std::nullopt;
  const std::optional<support::ProcFields> io = support::ProcFields::readAgain(io_.get());
  if (!io) return std::nullopt;
  // The file tells of the calls that had ended as it was read: this object's earlier reads of
  // it, but not the one that read it now.
  const std::uint64_t earlierOwnReads = ownReads_++;
  const std::optional<std::uint64_t> reads = io->number("syscr:");
  const std::optional<std::uint64_t> writes = io->number("syscw:");
  if (!reads || !writes) return std::nullopt;
  return *reads + *writes - earlierOwnReads;
}

}  // namespace toolprime
