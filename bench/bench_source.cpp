// Writes one stream of benchmark lines to standard output and exits: the child whose output a
// relay carries to the client. Usage: bench_source STREAM (a ByteStream description).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "bench/byte_stream.h"

namespace {

/// The size of each write, as a server that prints its answers through a buffered stream would.
constexpr std::size_t kWriteBytes = 64 * 1024;

bool writeStream(const bench::ByteStream& stream) {
  std::size_t offset = 0;
  while (offset < stream.size()) {
    const std::string_view piece = stream.pieceAt(offset, kWriteBytes);
    const ssize_t written = ::write(1, piece.data(), piece.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    offset += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<bench::ByteStream> stream =
      argc == 2 ? bench::ByteStream::parse(argv[1]) : std::nullopt;
  if (!stream) {
    std::fputs("usage: bench_source STREAM\n", stderr);
    return 2;
  }
  return writeStream(*stream) ? 0 : 1;
}
