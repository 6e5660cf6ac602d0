/*
 * Parses a complete text by letting the parser feed a value builder, then turns whatever stopped
 * it into a described error.
 */
#include "json/json_reader.h"

namespace json {

support::Error tooLargeNumberError(std::string_view text) {
  return support::Error("type mismatch: number " + std::string(text) + " does not fit in a double");
}

support::Result<JsonValue> parseJson(std::string_view text) {
  JsonTextSource source(text);
  JsonValueBuilder builder;
  JsonParser parser(source, builder);
  if (!parser.parseWhole()) return support::failure(describeJsonFailure(parser.failure()));
  // Looked at only after the syntax has passed, so [1e400,x] reports the 'x'.
  if (builder.tooLargeNumber())
    return support::failure(tooLargeNumberError(*builder.tooLargeNumber()));
  return builder.take();
}

}  // namespace json
