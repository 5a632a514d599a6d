// Host values in the document format: containers (with links as node numbers)
// and custom data, both ways.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "docfile/DocFileContainer.h"
#include "host/HostObjects.h"

namespace hostdoc {

// Node serial -> number in document order.
using NodeNumbers = std::unordered_map<uint64_t, int64_t>;

// Links to nodes outside the numbering are written as null, pointers as nil.
docfile::Container ToFile(const HostContainer& c, const NodeNumbers& numbers);
// Links resolve through `nodes` (document order); a number past them is a fault.
bool FromFile(const docfile::Container& c, const std::vector<HostNode*>& nodes, docfile::Reader& reader,
              const docfile::Where& where, HostContainer* out);

// A place kept as text for faults found after the walk that saw it.
struct SavedWhere {
  std::string text;
  docfile::Where At() const { return docfile::Where{nullptr, text.c_str(), -1}; }
};

}  // namespace hostdoc
