#pragma once

#include <cstdio>
#include <cstdlib>

/// Stops the run when a property of the code under test does not hold. abort() is what the
/// fuzzing engine takes as a crash, so the input is saved and reported like any other failure.
#define FUZZ_CHECK(condition, what)                                                         \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "property failed at %s:%d: %s (%s)\n", __FILE__, __LINE__, what, \
                   #condition);                                                             \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
