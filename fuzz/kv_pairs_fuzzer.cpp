// git's attribute lines through readKVPairs over a real pipe, against the rules read straight
// from the stream: lines up to each line feed (one carriage return before it dropped, a last
// line without one still a line), reading ends at the first empty line or at a line of more
// than 65,535 bytes (nothing of it or after it used), a line without "=" or with "=" first is
// skipped, and a later value of a key replaces an earlier one.
//
// Input: when the low three bits of the first byte are all set, a line of 65,534 to 65,537
// bytes is put into the rest at the place the second byte picks, so that the limit is met from
// both sides. (Rarely, since such a stream costs far more than a short one.)
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "git-credential-korvel/credential_exchange.h"
#include "support/pipe.h"

namespace {

git_credential_korvel::KVPairs expectedPairs(std::string_view stream) {
  git_credential_korvel::KVPairs pairs;
  while (!stream.empty()) {
    const std::size_t lf = stream.find('\n');
    std::string_view line = stream.substr(0, lf);
    stream.remove_prefix(lf == std::string_view::npos ? stream.size() : lf + 1);
    if (line.size() > git_credential_korvel::kMaxInputLine) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    pairs[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
  }
  return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
  if ((data[0] & 7) == 7) {
    const std::size_t length = git_credential_korvel::kMaxInputLine - 1 + (data[0] >> 3) % 4;
    const std::string longLine = "long=" + std::string(length - 5, 'v');
    stream.insert(std::min<std::size_t>(data[1], stream.size()), longLine);
  }

  support::Result<support::Pipe> pipe = support::makePipe();
  FUZZ_CHECK(pipe.has_value(), "pipe");
  // Room for the whole stream, so it can be written before anything reads it.
  if (stream.size() > 65536)
    FUZZ_CHECK(::fcntl(pipe->writeEnd.get(), F_SETPIPE_SZ, 1 << 20) >= 0, "pipe size");
  FUZZ_CHECK(::write(pipe->writeEnd.get(), stream.data(), stream.size()) ==
                 static_cast<ssize_t>(stream.size()),
             "the pipe takes the whole stream");
  pipe->writeEnd.reset();

  const git_credential_korvel::KVPairs got =
      git_credential_korvel::readKVPairs(pipe->readEnd.get());
  FUZZ_CHECK(got == expectedPairs(stream), "the pairs are those the lines name");
  return 0;
}
