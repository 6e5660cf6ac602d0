#include "tests/harness/named_parent.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace harness {

NamedParent::NamedParent(const std::string& name) : path_(dir_.path() + "/" + name) {
  EXPECT_EQ(::symlink(PARENT_LAUNCHER_BIN, path_.c_str()), 0) << path_;
}

std::vector<std::string> NamedParent::command(const std::vector<std::string>& child) const {
  std::vector<std::string> argv = {path_};
  argv.insert(argv.end(), child.begin(), child.end());
  return argv;
}

}  // namespace harness
