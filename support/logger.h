#pragma once

#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

namespace support {

/// "2026/12/15 20:23:10 ", the local date and time that starts every log line.
std::string logTimestamp(std::time_t when);

/// Writes log lines to one descriptor (standard error in the programs): the local date and
/// time, the message, and a line feed unless the message already ends with one. Each line goes
/// out in one write, so lines from several threads never mix within a line. A reader that has
/// gone ends the process as SIGPIPE would; other write failures are ignored.
class Logger {
 public:
  explicit Logger(int fd) : fd_(fd) {}
  void log(std::string_view message) const;
  /// The same line, but only as far as it can go out without waiting (see
  /// writeStandardStreamWithoutWaiting): for a program that must end now, whether or not
  /// anybody reads its error stream; it asks for no memory. Messages of up to 900 bytes. False
  /// when the line was given up.
  bool logWithoutWaiting(std::string_view message) const;
  /// The same for a message given in up to `kMaxPieces` pieces, written together without being
  /// joined first: for a message that holds a large text.
  void log(std::initializer_list<std::string_view> pieces) const;
  static constexpr std::size_t kMaxPieces = 6;

 private:
  int fd_;
};

}  // namespace support
