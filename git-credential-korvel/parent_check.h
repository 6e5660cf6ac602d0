#pragma once

#include <string_view>

namespace git_credential_korvel {

/// `text` without the characters that Unicode counts as white space at either end: the ASCII
/// ones (tab, line feed, vertical tab, form feed, carriage return, space) and, in UTF-8,
/// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::string_view trimUnicodeSpace(std::string_view text);

/// True when the process that started this one is git: the command name that the kernel keeps
/// for the parent, white space around it removed, is exactly "git". Anything that gets in the
/// way of finding out (the name cannot be read) counts as not git.
bool parentIsGit();

}  // namespace git_credential_korvel
