#include "git-credential-korvel/unicode_space.h"

#include <array>

namespace git_credential_korvel {
namespace {

// The UTF-8 forms of the white-space characters. A continuation byte never starts a sequence,
// so matching these at the end of a text finds the same characters as decoding from the front.
constexpr std::array<std::string_view, 25> spaceForms = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

/// The length of the white-space character that `text` starts with, or 0.
std::size_t leadingSpace(std::string_view text) {
  for (std::string_view form : spaceForms)
    if (text.starts_with(form)) return form.size();
  return 0;
}

/// The length of the white-space character that `text` ends with, or 0.
std::size_t trailingSpace(std::string_view text) {
  for (std::string_view form : spaceForms)
    if (text.ends_with(form)) return form.size();
  return 0;
}

}  // namespace

std::string_view trimUnicodeSpace(std::string_view text) {
  while (const std::size_t length = leadingSpace(text)) text.remove_prefix(length);
  while (const std::size_t length = trailingSpace(text)) text.remove_suffix(length);
  return text;
}

}  // namespace git_credential_korvel
