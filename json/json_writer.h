#pragma once

#include <string>
#include <string_view>

#include "json/json_value.h"
#include "support/error.h"

namespace json {

/// The compact JSON text of a value: no whitespace, object members in the byte order of their
/// keys at every level, texts escaped so that the text is safe in one line and in HTML (quote,
/// backslash and controls; "<", ">", "&", U+2028 and U+2029 as \u escapes; "\ufffd" for each
/// byte that is not valid UTF-8), numbers by appendJsonNumber. Fails only for a number that is
/// NaN or infinite, which JSON cannot express, and with "cannot allocate memory" for a text that
/// cannot get the memory it needs.
support::Result<std::string> writeJson(const JsonValue& value);

/// Appends a text, quotes and all, escaped as writeJson escapes texts.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace json
