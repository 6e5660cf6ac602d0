#include "toolprime/init_request/loaded_objects.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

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

/// The most segments of one object looked at; an object with more is left alone.
constexpr std::size_t kMostSegments = 16;

/// Page ranges of an object's segments.
struct SegmentPages {
  std::array<PageRange, kMostSegments> ranges;
  std::size_t count = 0;
  std::span<const PageRange> all() const { return {ranges.data(), count}; }
};

/// The ranges less any page that a writable segment shares, the ranges that meet joined into
/// one, which is looked at and dropped in one call.
SegmentPages withoutWritablePages(const SegmentPages& readOnly, std::span<const PageRange> writable,
                                  Address pageSize) {
  SegmentPages kept;
  for (PageRange pages : readOnly.all()) {
    for (const PageRange& written : writable) {
      if (pages.first >= pages.end) break;
      if (written.overlaps({pages.first, pages.first + pageSize})) pages.first += pageSize;
      if (written.overlaps({pages.end - pageSize, pages.end})) pages.end -= pageSize;
    }
    if (pages.first >= pages.end) continue;
    if (kept.count > 0 && kept.ranges[kept.count - 1].end == pages.first)
      kept.ranges[kept.count - 1].end = pages.end;
    else
      kept.ranges[kept.count++] = pages;
  }
  return kept;
}

/// The pages of the segments the object maps without write access, all but any page that a
/// writable segment shares; none when the loader wrote into its code or it has more segments
/// than are looked at. Read from the program headers, which lie in the object's first
/// read-only segment: they are read before any of its pages is dropped, since reading them
/// would map that page again.
SegmentPages readOnlyPages(const dl_phdr_info& object) {
  if (hasTextRelocations(object)) return {};
  const auto pageSize = static_cast<Address>(::sysconf(_SC_PAGESIZE));
  SegmentPages readOnly;
  SegmentPages writable;
  for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = object.dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    const Address begin = object.dlpi_addr + header.p_vaddr;
    const PageRange pages{begin / pageSize * pageSize,
                          (begin + header.p_memsz + pageSize - 1) / pageSize * pageSize};
    // Where the file's bytes end before the segment does, the loader clears the rest by writing.
    const bool canWrite = (header.p_flags & PF_W) != 0 || header.p_memsz != header.p_filesz;
    SegmentPages& kind = canWrite ? writable : readOnly;
    if (kind.count == kMostSegments) return {};
    kind.ranges[kind.count++] = pages;
  }
  return withoutWritablePages(readOnly, writable.all(), pageSize);
}

/// Whether the object's pages are pictured: the program itself, which has no name here, and
/// the objects mapped from a file named by its path (not the kernel's virtual one).
bool picturedObject(std::string_view name) {
  return name.empty() || name.starts_with('/');
}

struct Collection {
  std::vector<LoadedObjects::Object>* objects;
  /// Unset when the page map cannot be read: the objects are then listed without pages.
  const PageMap* map;
  bool gotMemory = true;
};

int collectObject(dl_phdr_info* object, std::size_t, void* data) {
  auto& collection = *static_cast<Collection*>(data);
  collection.gotMemory = support::gotMemory([&] {
    collection.objects->push_back({object->dlpi_name, object->dlpi_addr, std::nullopt});
  });
  if (!collection.gotMemory) return 1;
  if (collection.map == nullptr || !picturedObject(object->dlpi_name)) return 0;
  const SegmentPages readOnly = readOnlyPages(*object);
  support::Result<ResidentPages> pages = ResidentPages::of(*collection.map, readOnly.all());
  // Without its picture the object keeps all its pages.
  if (pages) collection.objects->back().pages.emplace(std::move(*pages));
  return 0;
}

struct Earlier {
  const std::vector<LoadedObjects::Object>* objects;
  const PageMap* map = nullptr;
};

const LoadedObjects::Object* earlierObject(const Earlier& earlier, const dl_phdr_info& object) {
  const std::string_view name = object.dlpi_name;
  const auto found =
      std::find_if(earlier.objects->begin(), earlier.objects->end(),
                   [&](const LoadedObjects::Object& listed) { return listed.name == name; });
  return found == earlier.objects->end() ? nullptr : &*found;
}

int unmapIfLater(dl_phdr_info* object, std::size_t, void* data) {
  // The program itself, which has no name here, is there from the start.
  const std::string_view name = object->dlpi_name;
  if (name.empty() || earlierObject(*static_cast<Earlier*>(data), *object) != nullptr) return 0;
  const SegmentPages readOnly = readOnlyPages(*object);
  for (const PageRange& range : readOnly.all()) dropPages(range);
  return 0;
}

int unmapFirstUsedIfEarlier(dl_phdr_info* object, std::size_t, void* data) {
  const Earlier& earlier = *static_cast<Earlier*>(data);
  const LoadedObjects::Object* listed = earlierObject(earlier, *object);
  // Only an object still mapped where it was holds the pages pictured.
  if (listed != nullptr && listed->address == object->dlpi_addr && listed->pages)
    listed->pages->dropPagesFirstUsedSince(*earlier.map);
  return 0;
}

}  // namespace

support::Result<LoadedObjects> LoadedObjects::now() {
  LoadedObjects objects;
  const support::Result<PageMap> map = PageMap::open();
  Collection collection{&objects.objects_, map ? &*map : nullptr};
  ::dl_iterate_phdr(&collectObject, &collection);
  if (!collection.gotMemory) return support::failure(support::outOfMemory());
  return objects;
}

void LoadedObjects::unmapReadOnlyPagesOfLaterObjects() const {
  Earlier earlier{&objects_};
  ::dl_iterate_phdr(&unmapIfLater, &earlier);
}

void LoadedObjects::unmapReadOnlyPagesFirstUsedSince() const {
  const support::Result<PageMap> map = PageMap::open();
  if (!map) return;
  Earlier earlier{&objects_, &*map};
  ::dl_iterate_phdr(&unmapFirstUsedIfEarlier, &earlier);
}

}  // namespace toolprime
