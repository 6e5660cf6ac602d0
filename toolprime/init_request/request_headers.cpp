#include "toolprime/init_request/request_headers.h"

#include <algorithm>
#include <array>

#include "support/ascii_text.h"
#include "toolprime/log_text.h"

namespace toolprime {
namespace {

bool isTokenCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isValidValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, a byte such as 0xc3 is negative and would pass for a control byte
    // without the cast.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
  });
}

/// Entries the user may give that the request does not send as given.
constexpr std::array<std::string_view, 4> kNotSentAsGiven = {"Host", "Content-Length",
                                                             "Transfer-Encoding", "Trailer"};

/// Headers libcurl adds by itself unless told not to.
constexpr std::array<std::string_view, 4> kLibraryAdditions = {"Accept", "Expect", "Content-Type",
                                                               "Proxy-Connection"};

// Compares exactly, so the arrays above must hold canonical spellings.
bool isOneOf(std::string_view name, auto const& names) {
  for (std::string_view candidate : names)
    if (name == candidate) return true;
  return false;
}

std::string headerLine(const HeaderField& field) {
  // libcurl reads "Name:" as "remove this header"; "Name;" sends it with an empty value.
  if (field.value.empty()) return field.name + ";";
  return field.name + ": " + field.value;
}

}  // namespace

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!isTokenCharacter(c)) return false;
  return true;
}

std::string canonicalHeaderName(std::string_view name) {
  std::string canonical(name);
  if (!isToken(name)) return canonical;
  bool startOfWord = true;
  for (char& c : canonical) {
    c = startOfWord ? support::asciiUpper(c) : support::asciiLower(c);
    // A hyphen is its own upper and lower case, so in a--b both letters start a word: A--B.
    startOfWord = c == '-';
  }
  return canonical;
}

HeaderSet HeaderSet::fromEntries(std::span<const std::string> entries) {
  HeaderSet headers;
  for (const std::string& entry : entries) {
    const std::size_t separator = entry.find(": ");
    if (separator == std::string::npos) continue;
    // When the entry ends in the separator, separator + 2 equals its length and substr gives an
    // empty value, which is kept.
    headers.set(std::string_view(entry).substr(0, separator), entry.substr(separator + 2));
  }
  return headers;
}

void HeaderSet::set(std::string_view name, std::string value) {
  std::string canonical = canonicalHeaderName(name);
  for (HeaderField& field : fields_) {
    if (field.name == canonical) {
      field.value = std::move(value);
      return;
    }
  }
  fields_.push_back({std::move(canonical), std::move(value)});
}

void HeaderSet::erase(std::string_view name) {
  const std::string canonical = canonicalHeaderName(name);
  std::erase_if(fields_, [&](const HeaderField& field) { return field.name == canonical; });
}

// The pointer refers into fields_, so a later set or erase can leave it dangling.
const std::string* HeaderSet::find(std::string_view name) const {
  const std::string canonical = canonicalHeaderName(name);
  for (const HeaderField& field : fields_)
    if (field.name == canonical) return &field.value;
  return nullptr;
}

bool HeaderSet::hasNonEmpty(std::string_view name) const {
  const std::string* value = find(name);
  return value != nullptr && !value->empty();
}

// A line break in a value would end the header early on the wire, so control bytes are refused
// here.
support::Result<> HeaderSet::validate() const {
  for (const HeaderField& field : fields_) {
    if (!isToken(field.name))
      return support::failure("invalid header field name " + quotedText(field.name));
    if (!isValidValue(field.value))
      return support::failure("invalid header field value for " + quotedText(field.name));
  }
  return {};
}

CurlHeaders curlHeaders(const HeaderSet& headers, std::string_view method) {
  CurlHeaders result;
  result.askGzip =
      !headers.hasNonEmpty("Accept-Encoding") && !headers.hasNonEmpty("Range") && method != "HEAD";
  result.defaultUserAgent = headers.find("User-Agent") == nullptr;
  for (const HeaderField& field : headers.fields()) {
    if (isOneOf(field.name, kNotSentAsGiven)) continue;
    if (field.name == "Accept-Encoding" && result.askGzip) continue;
    if (field.name == "User-Agent" && field.value.empty()) {
      result.lines.push_back("User-Agent:");
      continue;
    }
    result.lines.push_back(headerLine(field));
  }
  for (std::string_view addition : kLibraryAdditions)
    if (headers.find(addition) == nullptr) result.lines.push_back(std::string(addition) + ":");
  return result;
}

}  // namespace toolprime
