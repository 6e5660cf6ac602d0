#include "support/logger.h"

#include <array>
#include <span>

#include "support/write_all.h"

namespace support {

std::string logTimestamp(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(text, length);
}

void Logger::log(std::string_view message) const {
  std::string line = logTimestamp(std::time(nullptr));
  line.reserve(line.size() + message.size() + 1);
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  (void)writeStandardStream(fd_, line);
}

void Logger::log(std::initializer_list<std::string_view> pieces) const {
  // No allocation beyond the time stamp: a few pieces, each written from where it lies.
  const std::string stamp = logTimestamp(std::time(nullptr));
  std::array<iovec, maxPieces + 2> buffers;
  std::size_t used = 0;
  buffers[used++] = {const_cast<char*>(stamp.data()), stamp.size()};
  char last = stamp.back();
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (used == maxPieces + 1) break;  // more pieces than a log line is made of
    buffers[used++] = {const_cast<char*>(piece.data()), piece.size()};
    last = piece.back();
  }
  static constexpr char lineFeed = '\n';
  if (last != lineFeed) buffers[used++] = {const_cast<char*>(&lineFeed), 1};
  (void)writeStandardStream(fd_, std::span(buffers.data(), used));
}

}  // namespace support
