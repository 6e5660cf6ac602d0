#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "support/error.h"

namespace toolprime {

/// The libcurl functions the HTTP client calls, looked up in the shared library at run time.
/// The wrapper loads libcurl at the first tool call, not at start-up, so a session without one
/// never pays for it: neither the dynamic loader's work on libcurl and the libraries it needs,
/// nor their mapped pages.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_global_cleanup) global_cleanup;
  decltype(&::curl_version_info) version_info;
  decltype(&::curl_free) free;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_dup) url_dup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_strerror) url_strerror;
};

/// Loads libcurl unless it is loaded and returns its functions. The failure says why the
/// library or one of its functions could not be found, or that it is too old.
support::Result<const CurlLibrary*> loadCurlLibrary();

/// The functions of the loaded library. Only for code that runs after loadCurlLibrary has
/// succeeded: everything that holds a libcurl handle.
const CurlLibrary& libcurl();

/// Gives back what loading took: unmaps libcurl and the libraries it brought along that can be
/// unloaded, and returns the freed heap to the system. Only once every libcurl handle is gone
/// and curl_global_cleanup has run. The library stays when a thread started since it was loaded
/// still runs (a name lookup that libcurl gave up waiting for may still return into it).
/// True when the library is no longer loaded; a later loadCurlLibrary loads it again.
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
