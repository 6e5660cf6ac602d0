#pragma once

#include <string>
#include <vector>

#include "tests/harness/process_harness.h"

namespace harness {

/// A parent of a chosen command name, such as the "git" that the credential helper wants: a link
/// of that name, in a directory of its own, to the launcher fixture, which starts its arguments
/// as its child and exits as the child did. The kernel takes a process's command name from the
/// name of the file that it was started from.
class NamedParent {
 public:
  explicit NamedParent(const std::string& name = "git");

  /// The command that starts `child` as the child of this parent.
  std::vector<std::string> command(const std::vector<std::string>& child) const;

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace harness
