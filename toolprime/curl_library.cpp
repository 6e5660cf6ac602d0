#include "toolprime/curl_library.h"

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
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

/// The number of threads of the process, from /proc; -1 when it cannot be read.
int threadCount() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return -1;
  char line[128];
  int count = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "Threads:", 8) == 0) count = std::atoi(line + 8);
  }
  std::fclose(status);
  return count;
}

/// The library, its functions, and the threads the process ran before loading it.
struct LoadedLibrary {
  LibraryHandle handle;
  CurlLibrary functions;
  int threadsBefore = -1;
};

support::Result<LoadedLibrary> load() {
  const int threadsBefore = threadCount();
  LibraryHandle handle(dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL));
  if (!handle) return support::failure(dlerror());
  support::Result<CurlLibrary> functions = findFunctions(handle.get());
  if (!functions) return std::unexpected(functions.error());
  if (support::Result<> recent = checkVersion(*functions); !recent)
    return std::unexpected(recent.error());
  return LoadedLibrary{std::move(handle), *functions, threadsBefore};
}

/// The loaded library, if any; loading and unloading take the lock.
struct LibraryState {
  std::mutex lock;
  std::optional<LoadedLibrary> library;
  std::atomic<const CurlLibrary*> functions{nullptr};
};

/// Never destroyed: a library still loaded at exit stays mapped while the process ends, since
/// libcurl and the TLS library may still run then.
LibraryState& state() {
  static LibraryState* const libraryState = new LibraryState;
  return *libraryState;
}

}  // namespace

support::Result<const CurlLibrary*> loadCurlLibrary() {
  LibraryState& current = state();
  const std::lock_guard<std::mutex> held(current.lock);
  if (!current.library) {
    support::Result<LoadedLibrary> loaded = load();
    if (!loaded) return std::unexpected(loaded.error().withStep("loading libcurl"));
    current.library.emplace(std::move(*loaded));
    current.functions.store(&current.library->functions, std::memory_order_release);
  }
  return &current.library->functions;
}

const CurlLibrary& libcurl() {
  const CurlLibrary* functions = state().functions.load(std::memory_order_acquire);
  if (functions == nullptr) std::abort();  // a caller that skipped loadCurlLibrary
  return *functions;
}

bool unloadCurlLibrary() {
  LibraryState& current = state();
  const std::lock_guard<std::mutex> held(current.lock);
  if (!current.library) return true;
  const int threadsNow = threadCount();
  if (threadsNow < 0 || current.library->threadsBefore < 0 ||
      threadsNow > current.library->threadsBefore)
    return false;
  current.functions.store(nullptr, std::memory_order_release);
  current.library.reset();
  // What the libraries allocated and freed lies at the top of the heap or in its free lists.
  ::malloc_trim(0);
  return true;
}

}  // namespace toolprime
