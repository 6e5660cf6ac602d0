// Reads standard input to its end, compares it byte for byte with the stream it must be, and
// answers "ok" or what went wrong on standard output: the child at the far end of a relay's
// client-to-child direction. Usage: bench_sink STREAM [lead] (STREAM: a ByteStream
// description). With "lead" it first answers "lead" as soon as the stream's lead has arrived,
// so that a driver can start its clock once the lead has passed the relay.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bench/byte_stream.h"
#include "bench/stream_checker.h"

namespace {

constexpr std::size_t kReadBytes = 256 * 1024;

/// Reads everything and checks it; returns the one-line verdict.
std::string checkInput(const bench::ByteStream& expected, bool tellLead) {
  bench::StreamChecker checker(expected);
  const std::unique_ptr<char[]> buffer(new char[kReadBytes]);
  for (;;) {
    const ssize_t got = ::read(0, buffer.get(), kReadBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return "read failed\n";
    if (got == 0) break;
    checker.take(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    if (tellLead && checker.received() >= expected.leadBytes()) {
      tellLead = false;
      const auto size = static_cast<ssize_t>(bench::kLeadArrived.size());
      if (::write(1, bench::kLeadArrived.data(), bench::kLeadArrived.size()) != size)
        return "write failed\n";
    }
  }
  return checker.complete() ? std::string("ok\n") : checker.problem() + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const bool tellLead = argc == 3 && std::string_view(argv[2]) == "lead";
  const std::optional<bench::ByteStream> expected =
      argc == 2 || tellLead ? bench::ByteStream::parse(argv[1]) : std::nullopt;
  if (!expected) {
    std::fputs("usage: bench_sink STREAM [lead]\n", stderr);
    return 2;
  }
  const std::string verdict = checkInput(*expected, tellLead);
  return ::write(1, verdict.data(), verdict.size()) == static_cast<ssize_t>(verdict.size()) ? 0 : 1;
}
