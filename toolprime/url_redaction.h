// Where a URL text holds a password, and the text with it hidden: the one reading behind every
// place that shows a URL or a word of the command line or environment (log lines, failure
// messages, the unknown-flag complaint, the process list), so that they all hide the same bytes.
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

/// The scheme at the very beginning of a URL text, as libcurl takes one: the run of letters,
/// digits, "+", "-" and "." that begins the text, when ":/" follows it. Without the slash the
/// text is read as having no scheme ("proxy.test:3128", "user:pw@host").
std::optional<std::string_view> urlScheme(std::string_view url);

/// The password of a URL text, whether or not the text parses. When unsure it hides more: any
/// text that libcurl or a person could take for the password of user information.
///
/// The scheme is read as `urlScheme` reads it, but it may stand after other bytes (" http://",
/// "\"http://", "<http://", "--init-url=http://"): the run of scheme bytes just before the
/// text's first ":", when a slash follows that ":". The authority follows the slashes after the
/// scheme (the beginning of the text, past any slashes, without one) and ends at the first "/",
/// "?" or "#".
///
/// With an "@" in the authority, its user information ends at the last "@" there and the
/// password runs from the first ":" of the user information to that "@": for a text that libcurl
/// parses, exactly the password that libcurl takes and sends. Without one, an "@" further on may
/// still end a password that holds an unencoded "/", "?" or "#" ("http://ann:1234/5678@host/",
/// which libcurl reads as host ann, port 1234 and a path): the password then runs from the
/// authority's first ":" to the text's last "@". Only an authority that is a bracketed address
/// (hexadecimal digits, ":" and ".") followed by nothing or a port is a host, never a user name.
std::optional<PasswordSpan> urlPassword(std::string_view url);

/// The URL text as given, with its password, if it has one, shown as "***"
/// ("http://ann:secret@host/" becomes "http://ann:***@host/"). Everything else, a user name
/// without a password included, is left exactly as it stands.
std::string redactedURL(std::string_view url);

/// `text` (a message, from libcurl or of our own, that may quote `url` in some form) with every
/// occurrence of the password of `url` shown as "***": first where `url` itself is quoted
/// whole, then wherever the password's bytes still stand.
std::string withURLPasswordHidden(std::string_view text, std::string_view url);

}  // namespace toolprime
