/*
 * Builds a Basic Authorization value by joining user and password with a colon and encoding the
 * pair in padded base64.
 */
#include "toolprime/init_request/basic_credentials.h"

#include <cstdint>

namespace toolprime {
namespace {

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      // The unsigned cast keeps bytes from 0x80 up from sign-extending over the rest of the group.
      const auto byte = i < count ? static_cast<unsigned char>(bytes[at + i]) : 0u;
      group = group << 8 | byte;
    }
    // `count` bytes fill count + 1 characters: "a" gives "YQ==".
    for (std::size_t i = 0; i < 4; ++i)
      text.push_back(i <= count ? alphabet[(group >> (18 - 6 * i)) & 0x3f] : '=');
  }
  return text;
}

}  // namespace

std::string basicAuthorization(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair.append(":").append(password);
  return "Basic " + base64(pair);
}

}  // namespace toolprime
