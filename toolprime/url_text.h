#pragma once

#include <string>
#include <string_view>

namespace toolprime {

/// The URL text as given, with the password of its user information, if it has one, shown as
/// "***" ("http://ann:secret@host/" becomes "http://ann:***@host/"). Everything else, a user
/// name without a password included, is left exactly as it stands. This is the only form in
/// which a URL appears in log lines and error messages.
std::string redactedURL(std::string_view url);

}  // namespace toolprime
