#pragma once

#include <dlfcn.h>

namespace toolprime {

/// A C library function looked up by name when it is first needed rather than bound at
/// start-up, where every symbol the program imports has its price; for the calls made once, at
/// the first tool call. Null when the library lacks it.
template <typename Function>
Function* lateBound(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace toolprime
