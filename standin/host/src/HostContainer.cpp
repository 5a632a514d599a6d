// HostContainer: int32 ids to values, in insertion order.
#include <bit>
#include <cassert>
#include <chrono>
#include <random>

#include "host/HostData.h"

namespace {

// Entries a container holds before it indexes its ids: below this a scan is as quick.
constexpr size_t kIndexFrom = 32;

// Ids hash by multiply-shift with numbers drawn once per process: the ids of a file
// are its writer's choice, and with a fixed hash a file could put them all on one slot
// and make each lookup a scan again. Where ids stand in the index never shows.
struct IdHash {
  uint64_t factor;
  uint64_t offset;
};

IdHash DrawIdHash() {
  try {
    std::random_device device;
    const auto draw = [&] { return (static_cast<uint64_t>(device()) << 32) ^ device(); };
    return IdHash{draw() | 1, draw()};
  } catch (...) {
    // Without a source of entropy, the clock and where the code was loaded.
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto place = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&DrawIdHash));
    return IdHash{(now * 0x9E3779B97F4A7C15ull) | 1, place * 0xC2B2AE3D27D4EB4Full};
  }
}

// The first slot to look at for id, in an index of `slots` slots (a power of two).
size_t SlotOf(int32_t id, size_t slots) {
  static const IdHash hash = DrawIdHash();
  const uint64_t mixed = hash.factor * static_cast<uint32_t>(id) + hash.offset;
  return static_cast<size_t>(mixed >> (64 - std::countr_zero(slots)));
}

const HostValue& NilValue() {
  static const HostValue nil;
  return nil;
}

// The typed getters take a value of their own type; bool, int32 and int64 count
// as one family because the host stores switches as integers.
bool IsIntegral(const HostValue* v) {
  return v && (v->Type() == HostValueType::Bool || v->Type() == HostValueType::Int || v->Type() == HostValueType::Int64);
}

const HostValue* Typed(const HostContainer* c, int32_t id, HostValueType type) {
  const HostValue* v = c ? c->Find(id) : nullptr;
  return v && v->Type() == type ? v : nullptr;
}

template <typename Setter>
void SetWith(HostContainer* c, int32_t id, Setter set) {
  if (!c) return;
  HostValue v;
  set(v);
  c->Set(id, v);
}

}  // namespace

int32_t HostContainer::PositionOf(int32_t id) const {
  if (index_.empty()) {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == id) return static_cast<int32_t>(i);
    return -1;
  }
  const size_t mask = index_.size() - 1;
  for (size_t slot = SlotOf(id, index_.size());; slot = (slot + 1) & mask) {
    const IndexSlot& s = index_[slot];
    if (s.position == 0) return -1;
    if (s.id == id) return static_cast<int32_t>(s.position - 1);
  }
}

// Records the entry at `position` unless its id has an entry before it: menus repeat
// ids, and a lookup finds the first.
void HostContainer::IndexEntry(size_t position) {
  assert(position < entries_.size() && 2 * entries_.size() <= index_.size());
  const int32_t id = entries_[position].first;
  const size_t mask = index_.size() - 1;
  for (size_t slot = SlotOf(id, index_.size());; slot = (slot + 1) & mask) {
    IndexSlot& s = index_[slot];
    if (s.position == 0) {
      s = IndexSlot{id, static_cast<uint32_t>(position + 1)};
      return;
    }
    if (s.id == id) return;
  }
}

// The index anew for the entries as they stand, or none for a small container. It is
// emptied first, so that should the room for it not be had, lookups scan and stay right.
void HostContainer::Reindex() {
  index_.clear();
  if (entries_.size() <= kIndexFrom) {
    std::vector<IndexSlot>().swap(index_);
    return;
  }
  // At most half full, so that a lookup looks at few slots.
  size_t slots = 2 * kIndexFrom;
  while (slots < 2 * entries_.size()) slots *= 2;
  index_.assign(slots, IndexSlot{0, 0});
  for (size_t i = 0; i < entries_.size(); ++i) IndexEntry(i);
}

// After an entry was added at the end.
void HostContainer::IndexAppended() {
  if (!index_.empty() && 2 * entries_.size() <= index_.size())
    IndexEntry(entries_.size() - 1);
  else if (entries_.size() > kIndexFrom)
    Reindex();
}

bool HostContainer::Has(int32_t id) const { return PositionOf(id) >= 0; }

const HostValue* HostContainer::Find(int32_t id) const {
  const int32_t at = PositionOf(id);
  return at < 0 ? nullptr : &entries_[static_cast<size_t>(at)].second;
}

HostValue* HostContainer::FindWritable(int32_t id) {
  const int32_t at = PositionOf(id);
  return at < 0 ? nullptr : &entries_[static_cast<size_t>(at)].second;
}

void HostContainer::Set(int32_t id, const HostValue& v) {
  if (HostValue* existing = FindWritable(id)) {
    *existing = v;
    return;
  }
  entries_.emplace_back(id, v);
  IndexAppended();
}

bool HostContainer::Remove(int32_t id) {
  const int32_t at = PositionOf(id);
  if (at < 0) return false;
  entries_.erase(entries_.begin() + at);
  // The entries after it moved up, and a later entry of the id may be its first now.
  if (!index_.empty()) Reindex();
  return true;
}

void HostContainer::InsertAt(int32_t index, int32_t id, const HostValue& v) {
  const int32_t at = index < 0 ? 0 : (index > Count() ? Count() : index);
  entries_.insert(entries_.begin() + at, std::pair<int32_t, HostValue>(id, v));
  if (at == Count() - 1)
    IndexAppended();
  else if (!index_.empty() || entries_.size() > kIndexFrom)
    Reindex();
}

void HostContainer::Clear() {
  entries_.clear();
  std::vector<IndexSlot>().swap(index_);
}

int32_t HostContainer::IdAt(int32_t index) const {
  return index >= 0 && index < Count() ? entries_[static_cast<size_t>(index)].first : -1;
}

const HostValue& HostContainer::ValueAt(int32_t index) const {
  return index >= 0 && index < Count() ? entries_[static_cast<size_t>(index)].second : NilValue();
}

// Equal ids and equal entries; the order the entries were set in does not matter.
bool HostContainer::operator==(const HostContainer& other) const {
  if (id_ != other.id_ || entries_.size() != other.entries_.size()) return false;
  for (const auto& [key, value] : entries_) {
    const HostValue* theirs = other.Find(key);
    if (!theirs || !value.Equals(*theirs)) return false;
  }
  return true;
}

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
  if (c) c->Set(id, v ? *v : NilValue());
}

bool HostContainerGetBool(const HostContainer* c, int32_t id, bool def) {
  const HostValue* v = c ? c->Find(id) : nullptr;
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
  if (from && to && from != to) *to = *from;
}

// {id, 0, 0} sets entry id; {id, sub, 0} sets entry sub of the container held under id.
bool HostContainerSetParameter(HostContainer* c, const HostDescriptorId& id, const HostValue* v) {
  if (!c || !v || id.id3 != 0) return false;
  if (id.id2 == 0) {
    c->Set(id.id1, *v);
    return true;
  }
  HostContainer* sub = HostContainerGetWritableContainer(c, id.id1);
  if (!sub) return false;
  sub->Set(id.id2, *v);
  return true;
}
