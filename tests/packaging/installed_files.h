#pragma once

#include <string>
#include <vector>

namespace packaging_tests {

/// The three programs, as they are installed in bin.
inline const std::vector<std::string> kProgramNames = {"toolprime", "git-credential-korvel",
                                                       "korvel-broker-probe"};

/// The absolute path of a tool found in PATH; empty when there is none.
std::string findTool(const std::string& name);

/// The paths of all files (and symbolic links) below `root`, relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& root);

/// What an installation under `prefix` (relative, as "usr") must hold, sorted: the programs in
/// bin and their manual pages in share/man/man1, and nothing else.
std::vector<std::string> programsAndPages(const std::string& prefix);

/// True when `path` is a regular file that its owner, its group and others may execute.
bool isExecutableByAll(const std::string& path);

}  // namespace packaging_tests
