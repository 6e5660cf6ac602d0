#pragma once

#include <string>

namespace json {

/// Why a JSON text could not be read, kept small so that a scan that fails allocates nothing.
/// The words are made only when somebody asks for them.
struct JsonFailure {
  enum class Kind {
    none,
    /// The input ended before any byte other than whitespace.
    endOfInput,
    /// The input ended inside the value.
    unexpectedEnd,
    /// A byte that the grammar does not allow where it stands.
    syntax,
    /// The byte source itself failed; it keeps the reason.
    sourceFailed,
    /// The handler, or the parser itself, could not get the memory to keep what it read.
    outOfMemory,
  };

  Kind kind = Kind::none;
  /// The offending byte, for `syntax`.
  unsigned char byte = 0;
  /// What was expected at that place, for `syntax`: "looking for beginning of value".
  const char* context = "";
};

/// "EOF", "unexpected EOF", "invalid character 'x' looking for beginning of value" or
/// "cannot allocate memory".
/// Not meant for `sourceFailed`, whose words the source holds.
std::string describeJsonFailure(const JsonFailure& failure);

/// A byte as the syntax descriptions quote it: 'x', '\n', '\x00', '\'', or for a byte above
/// 0x7F the character of that number ('ÿ' for 0xFF).
std::string quoteJsonByte(unsigned char byte);

}  // namespace json
