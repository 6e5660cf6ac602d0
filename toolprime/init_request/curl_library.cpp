#include "toolprime/init_request/curl_library.h"

#include <dlfcn.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "support/proc_fields.h"
#include "toolprime/init_request/curl_version.h"
#include "toolprime/init_request/late_bound.h"
#include "toolprime/init_request/loaded_objects.h"

namespace toolprime {
namespace {

/// The shared library the wrapper is built against; its name changes only with its interface.
constexpr const char* kLibraryName = "libcurl.so.4";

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
#define TOOLPRIME_CURL_FIND(name) find("curl_" #name, f.name);
  TOOLPRIME_CURL_FUNCTIONS(TOOLPRIME_CURL_FIND)
#undef TOOLPRIME_CURL_FIND
  if (find.missing()) return support::failure(*find.missing() + " not found in " + kLibraryName);
  return f;
}

support::Result<> checkVersion(const CurlLibrary& functions) {
  const curl_version_info_data* version = functions.version_info(CURLVERSION_NOW);
  return checkCurlVersion(version->version_num, version->version);
}

/// The number of threads of the process, from /proc; -1 when it cannot be read.
int threadCount() {
  const std::optional<support::ProcFields> status = support::ProcFields::read("/proc/self/status");
  const std::optional<std::uint64_t> count = status ? status->number("Threads:") : std::nullopt;
  return count && *count <= INT_MAX ? static_cast<int>(*count) : -1;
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

/// The loaded library, if any. Loading and unloading happen in one thread at a time: the
/// wrapper's main task, which makes the init request.
struct LibraryState {
  std::optional<LoadedLibrary> library;
  /// The objects mapped before libcurl was first loaded; unset when they could not be listed.
  std::optional<LoadedObjects> objectsBefore;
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
  if (!current.library) {
    if (!current.objectsBefore) {
      support::Result<LoadedObjects> objects = LoadedObjects::now();
      if (objects) current.objectsBefore.emplace(std::move(*objects));
    }
    support::Result<LoadedLibrary> loaded = load();
    if (!loaded) return std::unexpected(loaded.error().withStep("loading libcurl"));
    current.library.emplace(std::move(*loaded));
  }
  return &current.library->functions;
}

const CurlLibrary& libcurl() {
  const LibraryState& current = state();
  if (!current.library) std::abort();  // a caller that skipped loadCurlLibrary
  return current.library->functions;
}

bool unloadCurlLibrary(int ownThreadsSinceLoad) {
  LibraryState& current = state();
  if (!current.library) return true;
  const int threadsNow = threadCount();
  if (threadsNow < 0 || current.library->threadsBefore < 0 ||
      threadsNow - ownThreadsSinceLoad > current.library->threadsBefore)
    return false;
  current.library.reset();
  // What the libraries allocated and freed lies at the top of the heap or in its free lists.
  if (auto* const trim = lateBound<int(std::size_t)>("malloc_trim"); trim != nullptr) trim(0);
  // The libraries that cannot be unloaded keep only what they wrote.
  unmapLibraryCodePages();
  // Loading, using and unloading them ran code of the objects that were there before, which
  // the wrapper had not needed until then.
  if (current.objectsBefore) current.objectsBefore->unmapReadOnlyPagesFirstUsedSince();
  return true;
}

void unmapLibraryCodePages() {
  const LibraryState& current = state();
  if (current.objectsBefore) current.objectsBefore->unmapReadOnlyPagesOfLaterObjects();
}

}  // namespace toolprime
