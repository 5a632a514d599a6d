// Host values in the document format: containers (with links as node numbers)
// and custom data, both ways.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "HostInternal.h"
#include "docfile/DocFile.h"
#include "docfile/DocFileContainer.h"
#include "host/HostCore.h"
#include "host/HostDocFile.h"
#include "host/HostObjects.h"

namespace hostdoc {

// A standard allocator over the framework allocator, so that a save meets the host's
// failure injection; a refused allocation throws std::bad_alloc.
template <typename T>
struct KernelAllocator {
  using value_type = T;
  KernelAllocator() = default;
  template <typename U>
  KernelAllocator(const KernelAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(INT64_MAX) / sizeof(T)) throw std::bad_alloc();
    void* p = KernelAlloc(static_cast<int64_t>(n * sizeof(T)));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { KernelFree(p); }
  template <typename U>
  bool operator==(const KernelAllocator<U>&) const { return true; }
};

// Node serial -> number in document order.
using NodeNumbers = std::unordered_map<uint64_t, int64_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                                       KernelAllocator<std::pair<const uint64_t, int64_t>>>;

// Which Path values of a container are image paths, which a file holds relative to its
// own folder (docfile/DocFileImagePaths.h): every one of a material's or a shader's
// containers, and in the import tag only the texture folder the import used (its own
// texture folder setting is a setting, kept as the user gave it).
struct ImagePaths {
  std::string folder;  // the file's folder, absolute; empty: no file, every path as it is
  int32_t only = 0;    // 0: every Path value, in nested containers too; else this entry alone

  bool Takes(int32_t id) const { return !folder.empty() && (only == 0 || only == id); }
  // What nested containers and custom data take: the same, or nothing when one entry is meant.
  const ImagePaths* Nested() const { return only == 0 ? this : nullptr; }
};

// Links to nodes outside the numbering are written as null, pointers as nil. `images`
// (may be null: none) says which paths are written relative to the file's folder.
docfile::Container ToFile(const HostContainer& c, const NodeNumbers& numbers, const ImagePaths* images = nullptr);
// Links resolve through `nodes` (document order); a number past them is a fault.
// `images` (may be null: none) says which paths the file holds relative to its folder.
bool FromFile(const docfile::Container& c, const std::vector<HostNode*>& nodes, docfile::Reader& reader,
              const docfile::Where& where, HostContainer* out, const ImagePaths* images = nullptr);

// A place kept as text for faults found after the walk that saw it.
struct SavedWhere {
  std::string text;
  docfile::Where At() const { return docfile::Where{nullptr, text.c_str(), -1}; }
};

// The save's stage, as the public header has it.
using ProgressMeter = HostProgressMeter;

// A file's chunks as a text source of the document format's reader (documents and the
// preferences alike): a file that cannot be read whole has failed. A progress, when
// given, hears how much of the file the reader has taken.
class ChunkSource final : public docfile::Source {
 public:
  explicit ChunkSource(HostFileChunks& file, const HostDocumentProgress* progress = nullptr)
      : file_(file), meter_(progress, "Loading document...", file.SizeAtOpen()) {}
  std::string_view Next() override {
    meter_.Advance(static_cast<int64_t>(taken_));
    const std::string_view chunk = file_.Next();
    taken_ = chunk.size();
    return chunk;
  }
  bool Failed() const override { return file_.Failed(); }

 private:
  HostFileChunks& file_;
  ProgressMeter meter_;
  size_t taken_ = 0;  // the chunk handed out last, which the reader is done with at the next
};

}  // namespace hostdoc
