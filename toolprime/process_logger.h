#pragma once

#include "support/logger.h"

namespace toolprime {

/// The process-wide logger on standard error: the entry point's lines, the signal line and the
/// init line go through it.
inline const support::Logger& processLogger() {
  static const support::Logger logger(2);
  return logger;
}

}  // namespace toolprime
