#include "git-credential-korvel/parent_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "support/unique_fd.h"

namespace git_credential_korvel {
namespace {

// The UTF-8 forms of the white-space characters. A continuation byte never starts a sequence,
// so matching these at the end of a text finds the same characters as decoding from the front.
constexpr std::array<std::string_view, 25> kSpaceForms = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

/// The length of the white-space character that `text` starts with, or 0.
std::size_t leadingSpace(std::string_view text) {
  for (std::string_view form : kSpaceForms)
    if (text.starts_with(form)) return form.size();
  return 0;
}

/// The length of the white-space character that `text` ends with, or 0.
std::size_t trailingSpace(std::string_view text) {
  for (std::string_view form : kSpaceForms)
    if (text.ends_with(form)) return form.size();
  return 0;
}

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

std::string_view trimUnicodeSpace(std::string_view text) {
  while (const std::size_t length = leadingSpace(text)) text.remove_prefix(length);
  while (const std::size_t length = trailingSpace(text)) text.remove_suffix(length);
  return text;
}

bool parentIsGit() {
  const std::string path = "/proc/" + std::to_string(::getppid()) + "/comm";
  const std::optional<std::string> name = readWholeFile(path);
  return name && trimUnicodeSpace(*name) == "git";
}

}  // namespace git_credential_korvel
