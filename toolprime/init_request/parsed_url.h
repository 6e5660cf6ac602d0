#pragma once

#include "toolprime/init_request/curl_library.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "support/error.h"

namespace toolprime {

/// A URL as libcurl's parser reads it, owned for the life of the object. Used for the init
/// request's URL and for every Location it is redirected to.
class ParsedUrl {
 public:
  /// Reads an absolute URL. Any scheme parses here; which ones can be sent is the client's
  /// concern. The failure is the parser's description of what is wrong. A text whose password
  /// libcurl finds elsewhere than `urlPassword` (toolprime/url_redaction) does is refused, so that
  /// what is sent and what every message hides are always the same bytes.
  static support::Result<ParsedUrl> parse(const std::string& text);

  /// The URL that a Location value names, read relative to this one.
  support::Result<ParsedUrl> resolve(const std::string& reference) const;

  std::string scheme() const;  ///< in lower case
  std::string host() const;    ///< as the URL spells it; an IPv6 address in brackets
  int port() const;            ///< the URL's port, or the scheme's default, 0 when it has none
  bool hasUserInfo() const;
  bool hasPassword() const;
  std::string user() const;      ///< percent-decoded; empty when absent
  std::string password() const;  ///< percent-decoded; empty when absent
  /// The URL without user name, password and fragment: what is requested, and what a Referer
  /// names.
  std::string requestText() const;
  /// The URL without fragment and with its password shown as "***": how messages name it.
  std::string shownText() const;

 private:
  struct Cleanup {
    void operator()(CURLU* handle) const { libcurl().url_cleanup(handle); }
  };
  using Handle = std::unique_ptr<CURLU, Cleanup>;

  explicit ParsedUrl(Handle handle) : handle_(std::move(handle)) {}
  /// One part of the URL; nullopt when the URL has no such part.
  std::optional<std::string> part(CURLUPart which, unsigned int flags = 0) const;
  /// libcurl's text of a copy of the URL from which `drop` parts have been removed.
  std::string textWithout(std::initializer_list<CURLUPart> drop) const;

  Handle handle_;
};

}  // namespace toolprime
