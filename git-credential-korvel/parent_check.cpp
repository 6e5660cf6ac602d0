#include "git-credential-korvel/parent_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "git-credential-korvel/unicode_space.h"
#include "support/unique_fd.h"

namespace git_credential_korvel {
namespace {

/// The whole content of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path) {
  const support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string content;
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool parentIsGit() {
  const std::string path = "/proc/" + std::to_string(::getppid()) + "/comm";
  const std::optional<std::string> name = readWholeFile(path);
  return name && trimUnicodeSpace(*name) == "git";
}

}  // namespace git_credential_korvel
