#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace toolprime {

/// Where a password lies in a URL text: the bytes from `begin` up to, not including, `end`.
struct PasswordSpan {
  std::size_t begin;
  std::size_t end;
};

/// The password of the user information of a URL that parses: between the first ":" and the
/// last "@" of the authority, which follows "scheme://" (or begins the text when it has no
/// scheme) and ends at the first "/", "?" or "#".
std::optional<PasswordSpan> urlPassword(std::string_view url);

/// The password of a URL text not known to parse. Its user information may be cut short by a
/// character that belongs in no password ("/" in "http://ann:pa/ss@host/"), so when the
/// authority as `urlPassword` reads it holds a ":" but no "@", everything from that ":" to the
/// last "@" before any "?" or "#" counts as the password. That reads too much where a port is
/// followed by an "@" in the path, which does no harm in what only hides.
std::optional<PasswordSpan> unparsedURLPassword(std::string_view url);

/// The URL text as given, with the password of its user information, if it has one, shown as
/// "***" ("http://ann:secret@host/" becomes "http://ann:***@host/"). Everything else, a user
/// name without a password included, is left exactly as it stands. This is the form in which
/// a URL that parses appears in log lines and error messages.
std::string redactedURL(std::string_view url);

/// The same for a URL text not known to parse, with its password found by
/// `unparsedURLPassword`: the form of the URL in messages written before it has been parsed or
/// because it does not parse.
std::string redactedUnparsedURL(std::string_view url);

}  // namespace toolprime
