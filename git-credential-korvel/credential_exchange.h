// The credential exchange with git: reading the attributes git writes, checking the broker's
// reply before any of it reaches git, and the lines that answer git.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "brokerclient/messages.h"
#include "support/error.h"

namespace git_credential_korvel {

/// The key=value attributes that git writes to a helper, each key held once with the value of
/// its last line. Keys and values are git's bytes, unchanged.
using KVPairs = std::map<std::string, std::string>;

/// The longest input line taken, in bytes before its line feed (a carriage return counts).
inline constexpr std::size_t kMaxInputLine = 65535;

/// Reads git's attribute lines from `fd` up to the first empty line (one holding only a carriage
/// return counts as empty) or the end of the input. A failed read or a line longer than
/// `kMaxInputLine` ends the input there, silently; lines without a key ("=" first, or no "=" at
/// all) are skipped.
KVPairs readKVPairs(int fd);

/// The value under `key` in git's attributes or in the broker's reply, or the empty text when
/// there is none.
std::string_view valueOf(const std::map<std::string, std::string>& pairs, std::string_view key);

/// Fails when the reply's "username" or "password" holds a line feed or a NUL byte. git reads
/// the helper's answer line by line, so such a value would let whoever answers on the broker's
/// socket add attributes of its own to git's credential exchange; git refuses to write such
/// values itself. The description names the member: `reply "password" holds a line feed`.
support::Result<> checkCredentialValues(const brokerclient::GetReply& reply);

/// True when the broker says it has nothing to give: the reply's "error" is a non-empty text.
bool replyReportsError(const brokerclient::GetReply& reply);

/// One line of the answer to git, "key=value" and a line feed, as views of the input and the
/// reply: the answer copies nothing, so that a large reply is held only once.
struct AnswerLine {
  std::string_view key;
  std::string_view value;
};

/// The lines that answer git for a lookup that succeeded, in the order git expects:
/// "protocol=" (when git named one) and "host=" as git gave them, whatever the reply holds
/// under those names, then "username=" and "password=" from the reply, each only when not
/// empty. They stay valid while `input` and `reply` do.
class AnswerLines {
 public:
  AnswerLines(const KVPairs& input, const brokerclient::GetReply& reply);

  std::span<const AnswerLine> lines() const { return {lines_.data(), count_}; }

 private:
  void add(std::string_view key, std::string_view value, bool always = false);

  std::array<AnswerLine, 4> lines_{};
  std::size_t count_ = 0;
};

}  // namespace git_credential_korvel
