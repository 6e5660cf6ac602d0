#pragma once

#include "toolprime/init_request/curl_library.h"

#include <memory>
#include <string>
#include <vector>

namespace toolprime {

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
