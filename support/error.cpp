/*
 * Prefixes an error's message with a step name, returning a new error and leaving the original
 * unchanged.
 */
#include "support/error.h"

namespace support {

Error Error::withStep(std::string_view step) const {
  std::string message;
  message.reserve(step.size() + 2 + message_.size());
  message.append(step).append(": ").append(message_);
  return Error(std::move(message));
}

}  // namespace support
