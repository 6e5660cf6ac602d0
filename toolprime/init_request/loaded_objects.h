#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"
#include "toolprime/init_request/resident_pages.h"

namespace toolprime {

/// The shared objects mapped into the process at one moment, so that the objects loaded after
/// it can be told apart from those that were there before, together with the pages of the
/// latter's code and constant data that were in memory then.
class LoadedObjects {
 public:
  /// The objects mapped now, by the names the dynamic loader knows them by. An object whose
  /// pages cannot be pictured (the page map is unreadable, say) is listed without them.
  static support::Result<LoadedObjects> now();

  /// Unmaps the pages of the read-only segments (code and constant data) of every object mapped
  /// now that was not mapped when this list was taken, keeping the objects themselves loaded.
  /// Those pages hold the file's bytes unchanged, so a page used again is mapped again from
  /// the file, which stays in the page cache; nothing written by the process is dropped.
  /// Objects whose code is patched at load time are left alone.
  void unmapReadOnlyPagesOfLaterObjects() const;

  /// Unmaps, by the same rules, the pages of the read-only segments of the objects of this list
  /// that came into memory since it was taken: the code that only loading and using the later
  /// objects ran. The pages in memory then stay, and so does every page of an object that is no
  /// longer mapped where it was.
  void unmapReadOnlyPagesFirstUsedSince() const;

  /// One object of the list: its name, the address the loader placed it at, and the pages of
  /// its read-only segments that were in memory (unset for an object whose pages all stay).
  struct Object {
    std::string name;
    std::uintptr_t address = 0;
    std::optional<ResidentPages> pages;
  };

 private:
  std::vector<Object> objects_;
};

}  // namespace toolprime
