/*
 * Takes a snapshot of a small text file into a fixed buffer and looks numbers up in it. Opening a
 * path leads into the same read as a descriptor opened before, and that read either fills a
 * complete snapshot or yields nothing. Lookups then scan the bytes held, with no further system
 * call.
 */
#include "support/proc_fields.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "support/unique_fd.h"

namespace support {

std::optional<ProcFields> ProcFields::read(const char* path) {
  const UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  return readAgain(file.get());
}

std::optional<ProcFields> ProcFields::readAgain(int fd) {
  ProcFields fields;
  ssize_t got = 0;
  do {
    // Offset 0 starts at the top and leaves the descriptor's own position alone, so one fd serves
    // repeated reads.
    got = ::pread(fd, fields.text_.data(), fields.text_.size(), 0);
  } while (got < 0 && errno == EINTR);
  // A read that fills the room may have left the rest of the file unread.
  if (got < 0 || static_cast<std::size_t>(got) == fields.text_.size()) return std::nullopt;
  fields.size_ = static_cast<std::size_t>(got);
  return fields;
}

std::optional<std::uint64_t> ProcFields::number(std::string_view label) const {
  const std::string_view text(text_.data(), size_);
  std::size_t at = 0;
  // `at` stands at the start of a line on each round, so a label further along a line is not
  // matched.
  while (!text.substr(at).starts_with(label)) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  // A line feed is not skipped as a blank: an empty field stops there and from_chars refuses it,
  // instead of taking a number from the next line.
  const std::size_t digits = text.find_first_not_of(" \t", at + label.size());
  if (digits == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  // Stops at the first character that is no digit; a number beyond 64 bits is an error, not a
  // wrapped value.
  const auto [end, error] = std::from_chars(text.data() + digits, text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

}  // namespace support
