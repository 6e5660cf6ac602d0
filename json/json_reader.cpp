#include "json/json_reader.h"

namespace support {

Error tooLargeNumberError(std::string_view text) {
  return Error("type mismatch: number " + std::string(text) + " does not fit in a double");
}

Result<JsonValue> parseJson(std::string_view text) {
  JsonTextSource source(text);
  JsonValueBuilder builder;
  JsonParser parser(source, builder);
  if (!parser.parseWhole()) return failure(describeJsonFailure(parser.failure()));
  if (builder.tooLargeNumber()) return failure(tooLargeNumberError(*builder.tooLargeNumber()));
  return builder.take();
}

}  // namespace support
