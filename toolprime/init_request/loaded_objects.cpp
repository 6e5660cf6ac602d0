#include "toolprime/init_request/loaded_objects.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "support/out_of_memory.h"

namespace toolprime {
namespace {

using Address = std::uintptr_t;

/// Whether the loader had to write into the object's code segments to relocate it: their pages
/// then differ from the file.
bool hasTextRelocations(const dl_phdr_info& object) {
  for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = object.dlpi_phdr[i];
    if (header.p_type != PT_DYNAMIC) continue;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the loader gives the object's place as a number
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + header.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0) return true;
    }
  }
  return false;
}

/// Pages of one object's address space, from `first` up to `end`.
struct PageRange {
  Address first = 0;
  Address end = 0;
  bool overlaps(const PageRange& other) const { return first < other.end && other.first < end; }
};

/// The most segments of one object looked at; an object with more is left alone.
constexpr std::size_t kMostSegments = 16;

/// Unmaps the pages of the segments the object maps without write access, all but any page that
/// a writable segment shares, or one the loader wrote. The ranges are taken before anything is
/// unmapped: the program headers lie in the object's first read-only segment, and reading them
/// would map it again.
void unmapReadOnlySegments(const dl_phdr_info& object) {
  const auto pageSize = static_cast<Address>(::sysconf(_SC_PAGESIZE));
  std::array<PageRange, kMostSegments> readOnly;
  std::array<PageRange, kMostSegments> writable;
  std::size_t readOnlyCount = 0;
  std::size_t writableCount = 0;
  for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = object.dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    const Address begin = object.dlpi_addr + header.p_vaddr;
    const PageRange pages{begin / pageSize * pageSize,
                          (begin + header.p_memsz + pageSize - 1) / pageSize * pageSize};
    // Where the file's bytes end before the segment does, the loader clears the rest by writing.
    const bool canWrite = (header.p_flags & PF_W) != 0 || header.p_memsz != header.p_filesz;
    std::size_t& count = canWrite ? writableCount : readOnlyCount;
    if (count == kMostSegments) return;
    (canWrite ? writable : readOnly)[count++] = pages;
  }
  for (std::size_t r = 0; r < readOnlyCount; ++r) {
    PageRange pages = readOnly[r];
    for (std::size_t w = 0; w < writableCount; ++w) {
      if (pages.first >= pages.end) break;
      if (writable[w].overlaps({pages.first, pages.first + pageSize})) pages.first += pageSize;
      if (writable[w].overlaps({pages.end - pageSize, pages.end})) pages.end -= pageSize;
    }
    // A failure (locked pages, say) leaves the pages mapped, which is where they were.
    if (pages.end <= pages.first) continue;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): page bounds are reckoned as numbers
    ::madvise(reinterpret_cast<void*>(pages.first), pages.end - pages.first, MADV_DONTNEED);
  }
}

struct Collection {
  std::vector<std::string>* names;
  bool gotMemory = true;
};

int collectName(dl_phdr_info* object, std::size_t, void* data) {
  auto& collection = *static_cast<Collection*>(data);
  collection.gotMemory =
      support::gotMemory([&] { collection.names->emplace_back(object->dlpi_name); });
  return collection.gotMemory ? 0 : 1;
}

struct Earlier {
  const std::vector<std::string>* names;
};

int unmapIfLater(dl_phdr_info* object, std::size_t, void* data) {
  const std::vector<std::string>& earlier = *static_cast<Earlier*>(data)->names;
  // The program itself, which has no name here, is there from the start.
  const std::string_view name = object->dlpi_name;
  if (name.empty() || std::find(earlier.begin(), earlier.end(), name) != earlier.end()) return 0;
  if (!hasTextRelocations(*object)) unmapReadOnlySegments(*object);
  return 0;
}

}  // namespace

support::Result<LoadedObjects> LoadedObjects::now() {
  LoadedObjects objects;
  Collection collection{&objects.names_};
  ::dl_iterate_phdr(&collectName, &collection);
  if (!collection.gotMemory) return support::failure(support::outOfMemory());
  return objects;
}

void LoadedObjects::unmapReadOnlyPagesOfLaterObjects() const {
  Earlier earlier{&names_};
  ::dl_iterate_phdr(&unmapIfLater, &earlier);
}

}  // namespace toolprime
