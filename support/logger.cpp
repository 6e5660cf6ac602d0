#include "support/logger.h"

#include "support/write_all.h"

namespace support {

std::string logTimestamp(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(text, length);
}

namespace {

std::string logLine(std::string_view message) {
  std::string line = logTimestamp(std::time(nullptr));
  line.reserve(line.size() + message.size() + 1);
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  return line;
}

}  // namespace

void Logger::log(std::string_view message) const {
  (void)writeStandardStream(fd_, logLine(message));
}

bool Logger::logWithoutWaiting(std::string_view message) const {
  return writeStandardStreamWithoutWaiting(fd_, logLine(message));
}

}  // namespace support
