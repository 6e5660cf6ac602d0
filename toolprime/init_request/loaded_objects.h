#pragma once

#include <string>
#include <vector>

#include "support/error.h"

namespace toolprime {

/// The shared objects mapped into the process at one moment, so that the objects loaded after
/// it can be told apart from those that were there before.
class LoadedObjects {
 public:
  /// The objects mapped now, by the names the dynamic loader knows them by.
  static support::Result<LoadedObjects> now();

  /// Unmaps the pages of the read-only segments (code and constant data) of every object mapped
  /// now that was not mapped when this list was taken, keeping the objects themselves loaded.
  /// Those pages hold the file's bytes unchanged, so a page used again is mapped again from
  /// the file, which stays in the page cache; nothing written by the process is dropped.
  /// Objects whose code is patched at load time are left alone.
  void unmapReadOnlyPagesOfLaterObjects() const;

 private:
  std::vector<std::string> names_;
};

}  // namespace toolprime
