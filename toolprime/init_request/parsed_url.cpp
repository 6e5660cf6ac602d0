#include "toolprime/init_request/parsed_url.h"

#include <charconv>

#include "support/ascii_text.h"
#include "toolprime/init_request/curl_library.h"
#include "toolprime/url_redaction.h"

namespace toolprime {
namespace {

constexpr unsigned int kParseFlags = CURLU_NON_SUPPORT_SCHEME;

}  // namespace

support::Result<ParsedUrl> ParsedUrl::parse(const std::string& text) {
  if (support::Result<const CurlLibrary*> library = loadCurlLibrary(); !library)
    return std::unexpected(library.error());
  Handle handle(libcurl().url());
  if (!handle) return support::failure("out of memory");
  const CURLUcode code = libcurl().url_set(handle.get(), CURLUPART_URL, text.c_str(), kParseFlags);
  if (code != CURLUE_OK) return support::failure(libcurl().url_strerror(code));
  ParsedUrl url(std::move(handle));
  const std::optional<std::string> password = url.part(CURLUPART_PASSWORD);
  const std::optional<PasswordSpan> span = urlPassword(text);
  const bool agrees =
      password ? span && text.compare(span->begin, span->end - span->begin, *password) == 0 : true;
  if (!agrees) return support::failure("user information that libcurl reads differently");
  return url;
}

support::Result<ParsedUrl> ParsedUrl::resolve(const std::string& reference) const {
  Handle handle(libcurl().url_dup(handle_.get()));
  if (!handle) return support::failure("out of memory");
  const CURLUcode code =
      libcurl().url_set(handle.get(), CURLUPART_URL, reference.c_str(), kParseFlags);
  if (code != CURLUE_OK) return support::failure(libcurl().url_strerror(code));
  return ParsedUrl(std::move(handle));
}

std::optional<std::string> ParsedUrl::part(CURLUPart which, unsigned int flags) const {
  char* text = nullptr;
  if (libcurl().url_get(handle_.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  libcurl().free(text);
  return copy;
}

std::string ParsedUrl::scheme() const {
  return support::asciiLowerCase(part(CURLUPART_SCHEME).value_or(""));
}

std::string ParsedUrl::host() const {
  return part(CURLUPART_HOST).value_or("");
}

int ParsedUrl::port() const {
  const std::string text = part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("0");
  int port = 0;
  std::from_chars(text.data(), text.data() + text.size(), port);
  return port;
}

bool ParsedUrl::hasUserInfo() const {
  return part(CURLUPART_USER).has_value() || part(CURLUPART_PASSWORD).has_value();
}

bool ParsedUrl::hasPassword() const {
  return part(CURLUPART_PASSWORD).has_value();
}

std::string ParsedUrl::user() const {
  return part(CURLUPART_USER, CURLU_URLDECODE).value_or("");
}

std::string ParsedUrl::password() const {
  return part(CURLUPART_PASSWORD, CURLU_URLDECODE).value_or("");
}

std::string ParsedUrl::textWithout(std::initializer_list<CURLUPart> drop) const {
  Handle copy(libcurl().url_dup(handle_.get()));
  if (!copy) return "";
  for (const CURLUPart which : drop) libcurl().url_set(copy.get(), which, nullptr, 0);
  char* text = nullptr;
  if (libcurl().url_get(copy.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return "";
  std::string result(text);
  libcurl().free(text);
  return result;
}

std::string ParsedUrl::requestText() const {
  return textWithout({CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_FRAGMENT});
}

std::string ParsedUrl::shownText() const {
  return redactedURL(textWithout({CURLUPART_FRAGMENT}));
}

}  // namespace toolprime
