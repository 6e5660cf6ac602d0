#pragma once

#include <string>
#include <string_view>

namespace toolprime {

/// The Authorization value for a user name and password: "Basic " and the base64 form of
/// "user:password".
std::string basicAuthorization(std::string_view user, std::string_view password);

}  // namespace toolprime
