#include "toolprime/init_request/curl_library.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "toolprime/init_request/curl_version.h"

namespace toolprime {
namespace {

/// The shared library the wrapper is built against; its name changes only with its interface.
constexpr const char* kLibraryName = "libcurl.so.4";

struct LibraryClose {
  void operator()(void* library) const { dlclose(library); }
};
using LibraryHandle = std::unique_ptr<void, LibraryClose>;

struct DirectoryClose {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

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
  const std::unique_ptr<DIR, DirectoryClose> tasks(::opendir("/proc/self/task"));
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks.get())) {
    if (entry->d_name[0] != '.') ++count;
  }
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

/// The loaded library, if any. Loading and unloading happen in one thread: the wrapper's main
/// task, which makes the init request. Never destroyed: a library still loaded at exit stays
/// mapped while the process ends, since libcurl and the TLS library may still run then.
std::optional<LoadedLibrary>& state() {
  static auto* const library = new std::optional<LoadedLibrary>;
  return *library;
}

}  // namespace

support::Result<const CurlLibrary*> loadCurlLibrary() {
  std::optional<LoadedLibrary>& library = state();
  if (!library) {
    support::Result<LoadedLibrary> loaded = load();
    if (!loaded) return std::unexpected(loaded.error().withStep("loading libcurl"));
    library.emplace(std::move(*loaded));
  }
  return &library->functions;
}

const CurlLibrary& libcurl() {
  const std::optional<LoadedLibrary>& library = state();
  if (!library) std::abort();  // a caller that skipped loadCurlLibrary
  return library->functions;
}

bool unloadCurlLibrary() {
  std::optional<LoadedLibrary>& library = state();
  if (!library) return true;
  const int threadsNow = threadCount();
  if (threadsNow < 0 || library->threadsBefore < 0 || threadsNow > library->threadsBefore)
    return false;
  library.reset();
  return true;
}

}  // namespace toolprime
