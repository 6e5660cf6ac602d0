/*
 * Decides whether a text is an HTTP token by testing its characters against a fixed ASCII set,
 * after refusing the empty text, which the loop alone would accept.
 */
#include "toolprime/init_request/http_token.h"

namespace toolprime {
namespace {

bool isTokenCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!isTokenCharacter(c)) return false;
  return true;
}

}  // namespace toolprime
