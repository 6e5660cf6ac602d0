/*
 * Resolves a program name by trying it in each search path entry in turn; the first executable
 * match ends the walk, and is returned only if its entry is absolute.
 */
#include "toolprime/path_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolprime/quoted_text.h"

namespace toolprime {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // Directories commonly carry execute bits, so the access check below would accept them. stat
  // follows symbolic links, so a link to a program counts as one.
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

}  // namespace

support::Result<std::string> findProgram(std::string_view name,
                                         std::optional<std::string_view> searchPath) {
  if (name.empty()) return support::failure("empty program name");
  if (name.find('/') != std::string_view::npos) return std::string(name);
  if (!searchPath || searchPath->empty())
    return support::failure(quotedText(name) +
                            ": PATH is unset or empty, so there is nowhere to search");
  std::string_view rest = *searchPath;
  for (;;) {
    const std::size_t colon = rest.find(':');
    // On the last entry `colon` is npos and substr takes all that is left. "/a::/b" yields "/a",
    // "" and "/b".
    const std::string_view entry = rest.substr(0, colon);
    const std::string directory = entry.empty() ? std::string(".") : std::string(entry);
    const std::string candidate = directory + "/" + std::string(name);
    if (isExecutableFile(candidate)) {
      if (entry.empty() || entry.front() != '/')
        return support::failure(quotedText(name) + ": found as " + quotedText(candidate) +
                                " through a relative PATH entry, refused");
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return support::failure(quotedText(name) +
                          ": no executable file of that name in any PATH directory");
}

}  // namespace toolprime
