#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "support/error.h"

namespace toolprime {

/// Every libcurl function the HTTP client calls, in the order they are looked up, each by the
/// name it has without the "curl_" prefix. A function is added here and nowhere else.
#define TOOLPRIME_CURL_FUNCTIONS(X) \
  X(global_init)                    \
  X(global_cleanup)                 \
  X(version_info)                   \
  X(free)                           \
  X(easy_init)                      \
  X(easy_cleanup)                   \
  X(easy_reset)                     \
  X(easy_setopt)                    \
  X(easy_getinfo)                   \
  X(easy_strerror)                  \
  X(multi_init)                     \
  X(multi_cleanup)                  \
  X(multi_add_handle)               \
  X(multi_remove_handle)            \
  X(multi_perform)                  \
  X(multi_poll)                     \
  X(multi_info_read)                \
  X(multi_strerror)                 \
  X(slist_append)                   \
  X(slist_free_all)                 \
  X(url)                            \
  X(url_cleanup)                    \
  X(url_dup)                        \
  X(url_set)                        \
  X(url_get)                        \
  X(url_strerror)

/// The libcurl functions the HTTP client calls, looked up in the shared library at run time.
/// The wrapper loads libcurl at the first tool call, not at start-up, so that a session without
/// one never loads it or the libraries it needs.
struct CurlLibrary {
// The argument is the name a member is declared with, which parentheses cannot enclose.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define TOOLPRIME_CURL_MEMBER(name) decltype(&::curl_##name) name;
  TOOLPRIME_CURL_FUNCTIONS(TOOLPRIME_CURL_MEMBER)
#undef TOOLPRIME_CURL_MEMBER
};

/// Loads libcurl unless it is loaded and returns its functions. The failure says why the
/// library or one of its functions could not be found, or that it is too old.
support::Result<const CurlLibrary*> loadCurlLibrary();

/// The functions of the loaded library. Only for code that runs after loadCurlLibrary has
/// succeeded: everything that holds a libcurl handle.
const CurlLibrary& libcurl();

/// Unloads libcurl once every libcurl handle is gone and curl_global_cleanup has run; a later
/// loadCurlLibrary loads it again. True when the library is no longer loaded. It stays while the
/// process runs more threads than when it was loaded: a name lookup that libcurl gave up
/// waiting for may still return into its code.
bool unloadCurlLibrary();

/// Owners of libcurl's handles, each released with its own cleanup call.
struct EasyCleanup {
  void operator()(CURL* handle) const { libcurl().easy_cleanup(handle); }
};
struct MultiCleanup {
  void operator()(CURLM* handle) const { libcurl().multi_cleanup(handle); }
};
struct HeaderListCleanup {
  void operator()(curl_slist* list) const { libcurl().slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListCleanup>;

/// The lines as a libcurl header list; an empty list is a null pointer.
inline HeaderList makeHeaderList(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    curl_slist* longer = libcurl().slist_append(list, line.c_str());
    if (longer == nullptr) break;  // out of memory: the request goes with fewer headers
    list = longer;
  }
  return HeaderList(list);
}

}  // namespace toolprime
