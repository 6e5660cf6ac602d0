#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "brokerclient/messages.h"
#include "git-credential-korvel/credential_exchange.h"

namespace git_credential_korvel {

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
