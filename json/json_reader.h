#pragma once

#include <string>
#include <string_view>

#include "json/json_failure.h"
#include "json/json_parser.h"
#include "json/json_value.h"
#include "json/json_value_builder.h"
#include "support/error.h"

namespace json {

/// "type mismatch: number 1e400 does not fit in a double", the failure for a number that no
/// double can hold.
support::Error tooLargeNumberError(std::string_view text);

/// The failure that a parse ended with. A failed source gives its own error, which a source
/// offers as `support::Error error() const`.
template <class Source>
support::Error jsonParseError(const JsonFailure& failure, const Source& source) {
  if (failure.kind == JsonFailure::Kind::sourceFailed) return source.error();
  return support::Error(describeJsonFailure(failure));
}

/// Reads one value from a byte source that delivers it as it arrives (a socket, say) and stops
/// as soon as the value is complete: at the closing bracket of an object or array, one byte
/// after any other value or at the end of the stream. Bytes after the value are never looked
/// at. Fails with "EOF" when the stream holds nothing but whitespace, "unexpected EOF" when it
/// ends inside the value, a syntax description ("invalid character ..."), the source's own
/// error, or, for a well-formed value holding a number too large for a double, a type mismatch.
template <class Source>
support::Result<JsonValue> readJson(Source& source) {
  JsonValueBuilder builder;
  JsonParser parser(source, builder);
  if (!parser.parseOne()) return support::failure(jsonParseError(parser.failure(), source));
  if (builder.tooLargeNumber())
    return support::failure(tooLargeNumberError(*builder.tooLargeNumber()));
  return builder.take();
}

/// Reads a whole text that must hold exactly one value with nothing but whitespace around it.
support::Result<JsonValue> parseJson(std::string_view text);

}  // namespace json
