// What the reading side of the format shares between its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "docfile/DocFile.h"
#include "vexc4d_HashIndex.h"

namespace docfile {

// The fault of a text with a NUL byte at this offset.
std::string NulByteError(size_t offset);

// The members of one object while a reader adds them. ordered_json finds a key by a
// scan of the members before it, so an object of n members cost n * n / 2 comparisons
// to read, and a text may give any object as many members as it likes: past a few
// dozen members this finds a key by its hash.
class MemberIndex {
 public:
  // The value of member `key` of `members` (the object this index has served since it
  // was opened): for a key the object holds, the one there, which keeps its first place
  // (the caller gives it the last value, as nlohmann's reader does); else a new null
  // member at the end. Allocation failure throws std::bad_alloc and leaves the object
  // and the index as they were.
  Json& Member(Json::object_t& members, std::string&& key);

 private:
  HashIndex index_;
};

// Adds `v` to the open array or object `top` (in an object as member `key`, a repeated
// key keeping its first place and taking the last value) and says where it went.
Json* AddTo(Json& top, MemberIndex& members, std::string& key, Json&& v);

// The JSON value of a text, read as Json::parse reads it (the same values, the same
// errors thrown), every object through a MemberIndex. A partly read tree is freed with
// Release before anything thrown leaves.
Json ParseTree(std::string_view text);

}  // namespace docfile
