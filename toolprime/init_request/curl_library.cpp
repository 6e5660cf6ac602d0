#include "toolprime/init_request/curl_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace toolprime {
namespace {

/// The shared library the wrapper is built against; its name changes only with its interface.
constexpr const char* kLibraryName = "libcurl.so.4";

/// The oldest release with every function and option the client uses (the protocol list given
/// as text came last).
constexpr unsigned int kOldestVersion = 0x075500;
constexpr const char* kOldestVersionText = "7.85.0";

struct LibraryClose {
  void operator()(void* library) const { dlclose(library); }
};
using LibraryHandle = std::unique_ptr<void, LibraryClose>;

/// Looks functions up by name and remembers the first that is missing.
class FunctionFinder {
 public:
  explicit FunctionFinder(void* library) : library_(library) {}

  template <typename Function>
  void operator()(const char* name, Function& function) {
    void* address = dlsym(library_, name);
    if (address == nullptr && !missing_) missing_ = name;
    function = reinterpret_cast<Function>(address);
  }

  const std::optional<std::string>& missing() const { return missing_; }

 private:
  void* library_;
  std::optional<std::string> missing_;
};

support::Result<CurlLibrary> findFunctions(void* library) {
  CurlLibrary f{};
  FunctionFinder find(library);
  find("curl_global_init", f.global_init);
  find("curl_global_cleanup", f.global_cleanup);
  find("curl_version_info", f.version_info);
  find("curl_free", f.free);
  find("curl_easy_init", f.easy_init);
  find("curl_easy_cleanup", f.easy_cleanup);
  find("curl_easy_reset", f.easy_reset);
  find("curl_easy_setopt", f.easy_setopt);
  find("curl_easy_getinfo", f.easy_getinfo);
  find("curl_easy_strerror", f.easy_strerror);
  find("curl_multi_init", f.multi_init);
  find("curl_multi_cleanup", f.multi_cleanup);
  find("curl_multi_add_handle", f.multi_add_handle);
  find("curl_multi_remove_handle", f.multi_remove_handle);
  find("curl_multi_perform", f.multi_perform);
  find("curl_multi_poll", f.multi_poll);
  find("curl_multi_info_read", f.multi_info_read);
  find("curl_multi_strerror", f.multi_strerror);
  find("curl_slist_append", f.slist_append);
  find("curl_slist_free_all", f.slist_free_all);
  find("curl_url", f.url);
  find("curl_url_cleanup", f.url_cleanup);
  find("curl_url_dup", f.url_dup);
  find("curl_url_set", f.url_set);
  find("curl_url_get", f.url_get);
  find("curl_url_strerror", f.url_strerror);
  if (find.missing()) return support::failure(*find.missing() + " not found in " + kLibraryName);
  return f;
}

support::Result<> checkVersion(const CurlLibrary& functions) {
  const curl_version_info_data* version = functions.version_info(CURLVERSION_NOW);
  if (version->version_num >= kOldestVersion) return {};
  return support::failure(std::string("libcurl ") + version->version + " is older than " +
                          kOldestVersionText);
}

/// The library and its functions. Unloading never happens in practice: the library is opened
/// so that it stays mapped, since libcurl and the TLS library may still run at process exit.
struct LoadedLibrary {
  LibraryHandle handle;
  CurlLibrary functions;
};

support::Result<LoadedLibrary> load() {
  LibraryHandle handle(dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!handle) return support::failure(dlerror());
  support::Result<CurlLibrary> functions = findFunctions(handle.get());
  if (!functions) return std::unexpected(functions.error());
  if (support::Result<> recent = checkVersion(*functions); !recent)
    return std::unexpected(recent.error());
  return LoadedLibrary{std::move(handle), *functions};
}

const support::Result<LoadedLibrary>& loaded() {
  static const support::Result<LoadedLibrary> library = load();
  return library;
}

}  // namespace

support::Result<const CurlLibrary*> loadCurlLibrary() {
  const support::Result<LoadedLibrary>& library = loaded();
  if (!library) return std::unexpected(library.error().withStep("loading libcurl"));
  return &library->functions;
}

const CurlLibrary& libcurl() {
  const support::Result<LoadedLibrary>& library = loaded();
  if (!library) std::abort();  // a caller that skipped loadCurlLibrary
  return library->functions;
}

}  // namespace toolprime
