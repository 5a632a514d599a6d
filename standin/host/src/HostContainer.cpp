// HostContainer: int32 ids to values, in insertion order.
#include "host/HostData.h"

namespace {

// Ids hash by multiply-shift with numbers drawn once per process: the ids of a file
// are its writer's choice, and with a fixed hash a file could crowd them on one slot.
uint32_t IdHash(int32_t id) {
  // The reference is bound once, so one seed serves the whole run. A changing seed would leave ids
  // already in an index under hashes that no longer match.
  static const HashIndexSeed& seed = HashIndexSeed::Drawn();
  // The cast to unsigned comes first, so id -1 enters the product as 4294967295 instead of being
  // sign-extended. Setting the lowest bit keeps the multiplier odd, and the shift keeps the bits
  // above the low 32, where the product is best mixed.
  return static_cast<uint32_t>(((seed.first | 1) * static_cast<uint32_t>(id) + seed.second) >> 32);
}

// The entries' ids, as the index asks for them.
struct EntryIds {
  // A reference to the container's own vector, not a copy: the view is built for a single index
  // call and must not outlive the container.
  const std::vector<std::pair<int32_t, HostValue>>& entries;
  uint32_t HashAt(size_t i) const { return IdHash(entries[i].first); }
  bool Same(size_t a, size_t b) const { return entries[a].first == entries[b].first; }
};

// One shared nil, so that functions returning a reference have something to refer to when there is
// no entry.
const HostValue& NilValue() {
  static const HostValue nil;
  return nil;
}

// The typed getters take a value of their own type; bool, int32 and int64 count
// as one family because the host stores switches as integers.
bool IsIntegral(const HostValue* v) {
  // The null test lets callers pass the result of Find directly, and a true answer also tells them
  // that v may be dereferenced.
  return v && (v->Type() == HostValueType::Bool || v->Type() == HostValueType::Int || v->Type() == HostValueType::Int64);
}

// Demands the exact type and converts nothing. A null container, an unknown id and a value of
// another type all give null, which the getters turn into their default.
const HostValue* Typed(const HostContainer* c, int32_t id, HostValueType type) {
  const HostValue* v = c ? c->Find(id) : nullptr;
  return v && v->Type() == type ? v : nullptr;
}

// Shared body of the typed setters: the value is completed in a local first and then goes through
// Set, so replacing and appending follow the same rules for every type.
template <typename Setter>
void SetWith(HostContainer* c, int32_t id, Setter set) {
  if (!c) return;
  HostValue v;
  set(v);
  c->Set(id, v);
}

}  // namespace

// A result of the index that is not below the entry count means "not found" and becomes -1.
int32_t HostContainer::PositionOf(int32_t id) const {
  // Different ids can share a hash, so the callback compares the real id before a position is
  // accepted.
  const size_t at = index_.Find(entries_.size(), IdHash(id), [&](size_t i) { return entries_[i].first == id; });
  return at < entries_.size() ? static_cast<int32_t>(at) : -1;
}

// Menus repeat ids, and a lookup finds the first: a repeated id at the end is not indexed.
void HostContainer::Append(int32_t id, const HostValue& v) {
  // Room is made while the entries still match the index, so the count passed here excludes the
  // new entry. After the push the new entry's position is size() - 1: with three entries present,
  // this call gets 3 and Appended gets 3 as the position.
  index_.RoomForOneMore(entries_.size(), EntryIds{entries_});
  entries_.emplace_back(id, v);
  index_.Appended(entries_.size() - 1, IdHash(id), [&](size_t i) { return entries_[i].first == id; });
}

// After entries moved: a later entry of an id may be its first now.
void HostContainer::Reindex() { index_.Rebuild(entries_.size(), EntryIds{entries_}); }

bool HostContainer::Has(int32_t id) const { return PositionOf(id) >= 0; }

// The pointer leads into the entry vector, so adding or removing entries can leave it dangling.
// Use it before the container changes.
const HostValue* HostContainer::Find(int32_t id) const {
  const int32_t at = PositionOf(id);
  return at < 0 ? nullptr : &entries_[static_cast<size_t>(at)].second;
}

// Writing through the result needs no reindexing, because the index depends on ids and positions
// but not on values.
HostValue* HostContainer::FindWritable(int32_t id) {
  const int32_t at = PositionOf(id);
  return at < 0 ? nullptr : &entries_[static_cast<size_t>(at)].second;
}

// An existing entry is overwritten where it stands and keeps its position; a new id goes to the
// end. If the id is repeated, only the first entry changes.
void HostContainer::Set(int32_t id, const HostValue& v) {
  if (HostValue* existing = FindWritable(id)) {
    *existing = v;
    return;
  }
  Append(id, v);
}

// Takes out the first entry of the id only. With ids 5, 7, 5, removing 5 leaves 7, 5, and a lookup
// of 5 then finds position 1.
bool HostContainer::Remove(int32_t id) {
  const int32_t at = PositionOf(id);
  if (at < 0) return false;
  entries_.erase(entries_.begin() + at);
  // The entries behind the removed one moved down by one, so the positions in the index are stale
  // until it is rebuilt.
  Reindex();
  return true;
}

// Does not look for an existing entry of the id, so this is a way for repeated ids to arise,
// unlike Set.
void HostContainer::InsertAt(int32_t index, int32_t id, const HostValue& v) {
  // Clamps instead of failing: with four entries, index -3 becomes 0 and index 9 becomes 4, the
  // end.
  const int32_t at = index < 0 ? 0 : (index > Count() ? Count() : index);
  // Adding at the end moves nothing, so the index can be extended instead of rebuilt.
  if (at == Count()) {
    Append(id, v);
    return;
  }
  // The pair copies v before the vector shifts, so v may refer to a value held in this same
  // container.
  entries_.insert(entries_.begin() + at, std::pair<int32_t, HostValue>(id, v));
  Reindex();
}

void HostContainer::Clear() {
  // Entries and index must be emptied together, or the index would name positions that are gone.
  // The container's own id stays.
  entries_.clear();
  index_.Clear();
}

// Out of range gives -1, which is also a possible id, so a caller that must tell them apart has to
// check the index against Count.
int32_t HostContainer::IdAt(int32_t index) const {
  return index >= 0 && index < Count() ? entries_[static_cast<size_t>(index)].first : -1;
}

const HostValue& HostContainer::ValueAt(int32_t index) const {
  return index >= 0 && index < Count() ? entries_[static_cast<size_t>(index)].second : NilValue();
}

// Equal ids and equal entries; the order the entries were set in does not matter.
bool HostContainer::operator==(const HostContainer& other) const {
  // The count must be compared because the loop walks this side only; extra entries in other would
  // otherwise go unnoticed.
  if (id_ != other.id_ || entries_.size() != other.entries_.size()) return false;
  for (const auto& [key, value] : entries_) {
    const HostValue* theirs = other.Find(key);
    if (!theirs || !value.Equals(*theirs)) return false;
  }
  return true;
}

// The caller owns the result and gives it back through HostContainerFree, which accepts null.
HostContainer* HostContainerAlloc(int32_t id) { return new HostContainer(id); }
void HostContainerFree(HostContainer* c) { delete c; }

void HostContainerInit(HostContainer* c, int32_t id) {
  if (!c) return;
  c->Clear();
  c->SetId(id);
}

bool HostContainerHas(const HostContainer* c, int32_t id) { return c && c->Has(id); }
bool HostContainerRemove(HostContainer* c, int32_t id) { return c && c->Remove(id); }

void HostContainerSetBool(HostContainer* c, int32_t id, bool v) {
  SetWith(c, id, [&](HostValue& x) { x.SetBool(v); });
}
void HostContainerSetInt(HostContainer* c, int32_t id, int32_t v) {
  SetWith(c, id, [&](HostValue& x) { x.SetInt(v); });
}
void HostContainerSetInt64(HostContainer* c, int32_t id, int64_t v) {
  SetWith(c, id, [&](HostValue& x) { x.SetInt64(v); });
}
void HostContainerSetFloat(HostContainer* c, int32_t id, double v) {
  SetWith(c, id, [&](HostValue& x) { x.SetFloat(v); });
}
void HostContainerSetVector(HostContainer* c, int32_t id, const HostVector& v) {
  SetWith(c, id, [&](HostValue& x) { x.SetVector(v); });
}
void HostContainerSetString(HostContainer* c, int32_t id, const HostString& v) {
  SetWith(c, id, [&](HostValue& x) { x.SetString(v); });
}
void HostContainerSetPath(HostContainer* c, int32_t id, const HostPath& v) {
  SetWith(c, id, [&](HostValue& x) { x.SetPath(v); });
}
void HostContainerSetContainer(HostContainer* c, int32_t id, const HostContainer* v) {
  SetWith(c, id, [&](HostValue& x) { HostValueSetContainer(&x, v); });
}
void HostContainerSetPointer(HostContainer* c, int32_t id, void* v) {
  SetWith(c, id, [&](HostValue& x) { x.SetPointer(v); });
}
void HostContainerSetValue(HostContainer* c, int32_t id, const HostValue* v) {
  // A null value stores nil rather than removing the entry, so HostContainerHas is true for the id
  // afterwards.
  if (c) c->Set(id, v ? *v : NilValue());
}

bool HostContainerGetBool(const HostContainer* c, int32_t id, bool def) {
  const HostValue* v = c ? c->Find(id) : nullptr;
  // def stands for a null container, a missing id and a value outside the integer family alike.
  return IsIntegral(v) ? v->GetBool() : def;
}

int32_t HostContainerGetInt(const HostContainer* c, int32_t id, int32_t def) {
  const HostValue* v = c ? c->Find(id) : nullptr;
  return IsIntegral(v) ? v->GetInt() : def;
}

int64_t HostContainerGetInt64(const HostContainer* c, int32_t id, int64_t def) {
  const HostValue* v = c ? c->Find(id) : nullptr;
  return IsIntegral(v) ? v->GetInt64() : def;
}

double HostContainerGetFloat(const HostContainer* c, int32_t id, double def) {
  // An integer entry is not widened: an Int 3 read here gives def, not 3.0.
  const HostValue* v = Typed(c, id, HostValueType::Float);
  return v ? v->GetFloat() : def;
}

HostVector HostContainerGetVector(const HostContainer* c, int32_t id) {
  const HostValue* v = Typed(c, id, HostValueType::Vector);
  return v ? v->GetVector() : HostVector{};
}

HostString HostContainerGetString(const HostContainer* c, int32_t id, const HostString& def) {
  const HostValue* v = Typed(c, id, HostValueType::String);
  return v ? v->GetString() : def;
}

HostPath HostContainerGetPath(const HostContainer* c, int32_t id) {
  const HostValue* v = Typed(c, id, HostValueType::Path);
  return v ? v->GetPath() : HostPath{};
}

void* HostContainerGetPointer(const HostContainer* c, int32_t id) {
  const HostValue* v = Typed(c, id, HostValueType::Pointer);
  // Null can mean no entry, another type, or a stored null pointer.
  return v ? v->GetPointer() : nullptr;
}

const HostValue* HostContainerGetValue(const HostContainer* c, int32_t id) { return c ? c->Find(id) : nullptr; }

const HostContainer* HostContainerGetContainerRef(const HostContainer* c, int32_t id) {
  const HostValue* v = c ? c->Find(id) : nullptr;
  return v ? v->GetContainer() : nullptr;
}

HostContainer* HostContainerGetWritableContainer(HostContainer* c, int32_t id) {
  HostValue* v = c ? c->FindWritable(id) : nullptr;
  return v ? v->GetContainerWritable() : nullptr;
}

int32_t HostContainerGetIdAt(const HostContainer* c, int32_t index) { return c ? c->IdAt(index) : -1; }

void HostContainerCopyInto(const HostContainer* from, HostContainer* to) {
  // Assignment replaces what the target held; nothing is merged.
  if (from && to && from != to) *to = *from;
}

// {id, 0, 0} sets entry id; {id, sub, 0} sets entry sub of the container held under id.
bool HostContainerSetParameter(HostContainer* c, const HostDescriptorId& id, const HostValue* v) {
  // Only two levels can be addressed, so a third id is refused instead of ignored.
  if (!c || !v || id.id3 != 0) return false;
  // A zero second id means the whole entry, so an entry with id 0 inside a nested container cannot
  // be reached this way.
  if (id.id2 == 0) {
    c->Set(id.id1, *v);
    return true;
  }
  HostContainer* sub = HostContainerGetWritableContainer(c, id.id1);
  // A missing nested container is not created: {1000, 2, 0} fails unless 1000 already holds one.
  if (!sub) return false;
  sub->Set(id.id2, *v);
  return true;
}
