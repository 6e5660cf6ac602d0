#pragma once

#include <string>
#include <string_view>

namespace toolprime {

/// The URL text as given, with the password of its user information, if it has one, shown as
/// "***" ("http://ann:secret@host/" becomes "http://ann:***@host/"). Everything else, a user
/// name without a password included, is left exactly as it stands. This is the only form in
/// which a URL appears in log lines and error messages.
std::string redactedURL(std::string_view url);

/// The form of a URL text that does not parse as a URL, for the message that says so. Its user
/// information may then be cut short by a character that belongs in no password ("/" in
/// "http://ann:pa/ss@host/"), so everything from the first ":" after "scheme://" to the last
/// "@" before any "?" or "#" is shown as "***". It hides more than redactedURL where the text
/// has a port and an "@" in its path, which does no harm in a failure message.
std::string redactedUnparsableURL(std::string_view url);

}  // namespace toolprime
