/*
 * Keeps a buffer in private anonymous pages, resized by remapping and unmapped on destruction.
 */
#include "support/mapped_buffer.h"

#include <sys/mman.h>

namespace support {

MappedBuffer::MappedBuffer(std::size_t size) : size_(size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  data_ = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
  if (data_ == nullptr) size_ = 0;
}

MappedBuffer::~MappedBuffer() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

bool MappedBuffer::resize(std::size_t size) {
  if (data_ == nullptr) return false;
  // The mapping may move, so pointers taken from data() earlier must not be used after a success.
  // Both fields change only then.
  void* moved = ::mremap(data_, size_, size, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  data_ = static_cast<char*>(moved);
  size_ = size;
  return true;
}

}  // namespace support
