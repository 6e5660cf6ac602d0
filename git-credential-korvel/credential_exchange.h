#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace git_credential_korvel {

/// The key=value attributes that git writes to a helper, each key held once with the value of
/// its last line. Keys and values are git's bytes, unchanged.
using KVPairs = std::map<std::string, std::string>;

/// The longest input line taken, in bytes before its line feed (a carriage return counts).
inline constexpr std::size_t maxInputLine = 65535;

/// Reads git's attribute lines from `fd` up to the first empty line (one holding only a carriage
/// return counts as empty) or the end of the input. A failed read or a line longer than
/// `maxInputLine` ends the input there, silently; lines without a key ("=" first, or no "=" at
/// all) are skipped.
KVPairs readKVPairs(int fd);

}  // namespace git_credential_korvel
