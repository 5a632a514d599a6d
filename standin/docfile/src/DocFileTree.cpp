// Building JSON trees as a text is read: the members of each object are found by a
// hash of their keys, so that reading an object grows with its members, not with their
// square.
#include <utility>

#include "DocFileInternal.h"

namespace docfile {

namespace {

// Keys hash as a polynomial modulo the prime 2^61 - 1 at a point drawn once per
// process: two different keys of n bytes meet at fewer than n of the 2^61 points, so
// that no text can choose keys that crowd one slot of the index.
constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;

// a * b modulo the prime, for a and b below it.
uint64_t TimesModPrime(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  const uint64_t sum = (static_cast<uint64_t>(product) & kPrime) + static_cast<uint64_t>(product >> 61);
  return sum >= kPrime ? sum - kPrime : sum;
}

// The low 32 bits of the hash are all an index keeps of it: they place the key and
// tell most other keys from it.
uint32_t KeyHash(std::string_view key) {
  static const uint64_t point = HashIndexSeed::Drawn().first % (kPrime - 2) + 2;
  uint64_t h = 0;
  // Each byte counts from 1, so that keys of different lengths never make one polynomial.
  for (const char c : key) {
    h = TimesModPrime(h, point) + static_cast<unsigned char>(c) + 1;
    if (h >= kPrime) h -= kPrime;
  }
  return static_cast<uint32_t>(h);
}

// The members' keys, as the index asks for them.
struct MemberKeys {
  const Json::object_t& members;
  uint32_t HashAt(size_t i) const { return KeyHash(members.begin()[i].first); }
  bool Same(size_t a, size_t b) const { return members.begin()[a].first == members.begin()[b].first; }
};

// Room for one more member, so that adding it never moves the others. std::vector
// would copy them (their keys are const) and, should a copy fail, free the copies
// made so far through nlohmann's destructor, which allocates while the failure
// unwinds. Here the values are moved over and, should a key's copy fail, moved back.
void MakeRoomForMember(Json::object_t& members) {
  if (members.size() < members.capacity()) return;
  Json::object_t grown;
  grown.reserve(members.empty() ? 4 : 2 * members.size());
  size_t moved = 0;
  try {
    for (auto& member : members) {
      grown.emplace_back(member.first, std::move(member.second));
      ++moved;
    }
  } catch (...) {
    for (size_t i = 0; i < moved; ++i) members.begin()[i].second = std::move(grown.begin()[i].second);
    throw;
  }
  members.swap(grown);  // the old members, every value moved out, go with `grown`
}

// Builds the tree of a whole text as nlohmann's own reader does, from the same events.
class TreeHandler {
 public:
  explicit TreeHandler(Json& root) : root_(root) {}

  bool null() { return Add(Json()); }
  bool boolean(bool v) { return Add(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return Add(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return Add(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Add(Json(v)); }
  bool string(Json::string_t& v) { return Add(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return Add(Json(std::move(v))); }  // never in JSON text
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(Json::string_t& name) {
    key_ = std::move(name);
    return true;
  }
  // Thrown as Json::parse throws it, with its text.
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  struct Frame {
    Json* value;
    MemberIndex members;
  };

  Json* Place(Json&& v) {
    if (frames_.empty()) return &(root_ = std::move(v));
    Frame& top = frames_.back();
    return AddTo(*top.value, top.members, key_, std::move(v));
  }
  bool Add(Json&& v) {
    Place(std::move(v));
    return true;
  }
  bool Open(Json&& empty) {
    Json* value = Place(std::move(empty));
    frames_.push_back(Frame{value, {}});
    return true;
  }
  bool Close() {
    frames_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Frame> frames_;
  std::string key_;
};

}  // namespace

Json& MemberIndex::Member(Json::object_t& members, std::string&& key) {
  // A small object is scanned, and its keys need no hash.
  const uint32_t hash = index_.NeedsHash(members.size()) ? KeyHash(key) : 0;
  const size_t found = index_.Find(members.size(), hash, [&](size_t i) { return members.begin()[i].first == key; });
  if (found < members.size()) return members.begin()[found].second;
  // Room first, in the index and in the object, so that nothing after it can fail.
  index_.RoomForOneMore(members.size(), MemberKeys{members});
  MakeRoomForMember(members);
  members.emplace_back(std::move(key), Json());
  const std::string& added = members.back().first;
  index_.Appended(members.size() - 1, hash, [&](size_t i) { return members.begin()[i].first == added; });
  return members.back().second;
}

Json* AddTo(Json& top, MemberIndex& members, std::string& key, Json&& v) {
  if (top.is_array()) {
    Json::array_t& a = top.get_ref<Json::array_t&>();
    a.push_back(std::move(v));
    return &a.back();
  }
  Json& slot = members.Member(top.get_ref<Json::object_t&>(), std::move(key));
  Release(slot);
  slot = std::move(v);
  return &slot;
}

Json ParseTree(std::string_view text) {
  Json root;
  try {
    TreeHandler handler(root);
    Json::sax_parse(text.begin(), text.end(), &handler);
  } catch (...) {
    Release(root);
    throw;
  }
  return root;
}

}  // namespace docfile
