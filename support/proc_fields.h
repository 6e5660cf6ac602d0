#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace support {

/// One of the kernel's small text files under /proc whose lines are a label and a number
/// ("Threads:\t3", "syscr: 1204"), read whole in one go, so that its numbers belong together.
class ProcFields {
 public:
  /// Reads the file with one read call (the kernel gives such a file whole to a read that has
  /// room for it); nullopt when it cannot be opened or read, or fills the room given.
  static std::optional<ProcFields> read(const char* path);
  /// The same for a file opened already, read again from its start (the kernel makes the text
  /// afresh for each read from there), so that a file looked at often is opened once.
  static std::optional<ProcFields> readAgain(int fd);

  /// The number that follows `label` (its colon included) at the start of a line, after blanks;
  /// nullopt when no line starts so or no number follows.
  std::optional<std::uint64_t> number(std::string_view label) const;

 private:
  ProcFields() = default;

  // The largest of these files (status) holds some 1.5 KiB.
  std::array<char, 4096> text_;
  std::size_t size_ = 0;
};

}  // namespace support
