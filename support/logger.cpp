#include "support/logger.h"

#include <array>
#include <cstring>
#include <span>

#include "support/write_all.h"
#include "support/write_without_waiting.h"

namespace support {

namespace {

constexpr std::size_t kTimestampRoom = 64;

/// Writes the timestamp into `text`; returns its length.
std::size_t formatTimestamp(std::time_t when, char (&text)[kTimestampRoom]) {
  std::tm local{};
  ::localtime_r(&when, &local);
  return std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
}

std::string logLine(std::string_view message) {
  std::string line = logTimestamp(std::time(nullptr));
  line.reserve(line.size() + message.size() + 1);
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  return line;
}

}  // namespace

std::string logTimestamp(std::time_t when) {
  char text[kTimestampRoom];
  return std::string(text, formatTimestamp(when, text));
}

void Logger::log(std::string_view message) const {
  (void)writeStandardStream(fd_, logLine(message));
}

bool Logger::logWithoutWaiting(std::string_view message) const {
  // Put together on the stack: a process that must end now may have no memory left to ask for.
  char line[1024];
  char stamp[kTimestampRoom];
  const std::size_t stampLength = formatTimestamp(std::time(nullptr), stamp);
  if (stampLength + message.size() + 1 > sizeof line) return false;
  std::memcpy(line, stamp, stampLength);
  std::memcpy(line + stampLength, message.data(), message.size());
  std::size_t length = stampLength + message.size();
  if (line[length - 1] != '\n') line[length++] = '\n';
  return writeStandardStreamWithoutWaiting(fd_, std::string_view(line, length));
}

void Logger::log(std::initializer_list<std::string_view> pieces) const {
  // No allocation beyond the time stamp: a few pieces, each written from where it lies.
  const std::string stamp = logTimestamp(std::time(nullptr));
  std::array<iovec, kMaxPieces + 2> buffers;
  std::size_t used = 0;
  buffers[used++] = {const_cast<char*>(stamp.data()), stamp.size()};
  char last = stamp.back();
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (used == kMaxPieces + 1) break;  // more pieces than a log line is made of
    buffers[used++] = {const_cast<char*>(piece.data()), piece.size()};
    last = piece.back();
  }
  static constexpr char kLineFeed = '\n';
  if (last != kLineFeed) buffers[used++] = {const_cast<char*>(&kLineFeed), 1};
  (void)writeStandardStream(fd_, std::span(buffers.data(), used));
}

}  // namespace support
