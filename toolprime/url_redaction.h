// Where a URL text holds a password, and the text with it hidden: the one reading behind every
// place that shows a URL (log lines, failure messages, the process list), so that they all hide
// the same bytes.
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

/// The scheme of a URL text as every reading here takes it: the run of letters, digits, "+", "-"
/// and "." that begins the text, when ":/" follows it. Without the slash the text is read as
/// having no scheme ("proxy.test:3128", "user:pw@host").
std::optional<std::string_view> urlScheme(std::string_view url);

/// The password of a URL text, whether or not the text parses: the one reading behind every
/// place that shows a URL (log lines, failure messages, the process list), so that they all hide
/// the same bytes.
///
/// For a text that libcurl parses it is exactly the password libcurl takes and sends. The
/// scheme is read by `urlScheme` (a digit may lead); the authority follows the slashes after it and
/// ends at the first "/", "?" or "#"; its user information ends at its "@", and the password runs
/// from the first ":" of the user information to that "@". One or three slashes read like two.
///
/// A text that libcurl refuses is read so as to hide anything that may have been meant as a
/// password: without a scheme, or with none of its slashes, the authority begins the text; with
/// several "@" the last one of the authority ends the user information; and when a ":" in an
/// authority without "@" is followed by no port libcurl reads ("http://ann:pa/ss@host/",
/// "http://ann:a?b@host/"), the password reaches from it to the last "@" of the text.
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
