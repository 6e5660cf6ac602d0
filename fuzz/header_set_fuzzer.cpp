// The init request's header entries: HeaderSet::fromEntries against the rules, entry by entry.
// For every list of entries (the input's lines):
// - an entry is split at its first ": ", neither side trimmed, and skipped without one;
// - a name made only of token characters is canonicalised (first letter and each letter after
//   a hyphen upper case, every other letter lower case), any other name is kept as given;
// - each canonical name holds one value, the last given, in the order names first appeared;
// - validation fails exactly for a name that is not a token or a value with a control byte
//   other than tab, and its message does not change when the values' other bytes do, so it
//   cannot be showing a value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "toolprime/init_request/request_headers.h"

namespace {

bool isTokenByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isTokenByte(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string canonical(std::string_view name) {
  std::string text(name);
  if (!isToken(name)) return text;
  bool upper = true;
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return text;
}

bool validValue(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

std::vector<toolprime::HeaderField> expectedFields(const std::vector<std::string>& entries) {
  std::vector<toolprime::HeaderField> fields;
  for (const std::string& entry : entries) {
    const std::size_t split = entry.find(": ");
    if (split == std::string::npos) continue;
    const std::string name = canonical(entry.substr(0, split));
    const std::string value = entry.substr(split + 2);
    bool replaced = false;
    for (toolprime::HeaderField& field : fields) {
      if (field.name == name) {
        field.value = value;
        replaced = true;
      }
    }
    if (!replaced) fields.push_back({name, value});
  }
  return fields;
}

/// The same entries with every byte of each value that is not a control byte changed.
std::vector<std::string> withOtherValueBytes(const std::vector<std::string>& entries) {
  std::vector<std::string> changed = entries;
  for (std::string& entry : changed) {
    const std::size_t split = entry.find(": ");
    if (split == std::string::npos) continue;
    for (std::size_t i = split + 2; i < entry.size(); ++i) {
      const auto byte = static_cast<unsigned char>(entry[i]);
      if (byte >= 0x20 && byte != 0x7F) entry[i] = byte == 'Q' ? 'Z' : 'Q';
    }
  }
  return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> entries;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty() && entries.size() < 32) {
    const std::size_t lf = rest.find('\n');
    entries.emplace_back(rest.substr(0, lf));
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
  }

  const toolprime::HeaderSet set = toolprime::HeaderSet::fromEntries(entries);
  const std::vector<toolprime::HeaderField> expected = expectedFields(entries);
  FUZZ_CHECK(set.fields() == expected, "one field per canonical name, holding the last value");

  bool valid = true;
  for (const toolprime::HeaderField& field : expected) {
    valid = valid && isToken(field.name) && validValue(field.value);
    const std::string* found = set.find(field.name);
    FUZZ_CHECK(found != nullptr && *found == field.value, "a field is found by its name");
    FUZZ_CHECK(toolprime::canonicalHeaderName(field.name) == field.name,
               "a canonical name is its own canonical form");
  }
  const support::Result<> checked = set.validate();
  FUZZ_CHECK(checked.has_value() == valid, "validation refuses exactly the invalid fields");
  if (!checked) {
    const support::Result<> again =
        toolprime::HeaderSet::fromEntries(withOtherValueBytes(entries)).validate();
    FUZZ_CHECK(!again && again.error().message() == checked.error().message(),
               "the failure never shows a value");
  }
  return 0;
}
