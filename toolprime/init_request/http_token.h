#pragma once

#include <string_view>

namespace toolprime {

/// True when the text is an HTTP token: one or more letters, digits or any of
/// !#$%&'*+-.^_`|~. Methods and header names must be tokens.
bool isToken(std::string_view text);

}  // namespace toolprime
