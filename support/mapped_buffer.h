#pragma once

#include <cstddef>

namespace support {

/// Anonymous memory for a line buffer: its pages cost nothing until data reaches them, it grows
/// and shrinks without a copy, and what shrinking gives up goes back to the system at once (a
/// heap block might stay with the process).
class MappedBuffer {
 public:
  /// Null data() when the memory cannot be had.
  explicit MappedBuffer(std::size_t size);
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;
  ~MappedBuffer();

  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  /// Changes the size, keeping the first min(old, new) bytes; false when the system refuses, the
  /// buffer then being as it was.
  bool resize(std::size_t size);

 private:
  char* data_;
  std::size_t size_;
};

}  // namespace support
