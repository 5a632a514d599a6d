// Reading a document as it streams in: nlohmann's SAX reader drives a handler that
// builds the tree of everything but the geometry arrays, which go to the sink value
// by value.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "DocFileInternal.h"
#include "docfile/DocFile.h"

namespace docfile {

namespace {

// JSON levels a tree may nest. The reader of a document refuses nesting of its nodes
// and containers far below this; the bound only keeps hostile text from the stack
// of Release and of the tree's readers.
constexpr size_t kMaxLevels = 16 * static_cast<size_t>(kMaxDepth);

// The source's chunks as a character sequence for nlohmann's iterator input. It
// counts the bytes and notes the first NUL byte: the JSON reader takes one for the
// end of the text, so the parser must refuse a text that holds one. It also keeps
// count of the lines, so that a fault can be placed as an editor shows it.
class Feed {
 public:
  explicit Feed(Source& source) : source_(source) {}
  std::string_view Next() {
    Passed(chunk_);
    chunk_ = source_.Next();
    if (nul_ < 0 && !chunk_.empty())
      if (const void* at = std::memchr(chunk_.data(), 0, chunk_.size()))
        nul_ = offset_ + (static_cast<const char*>(at) - chunk_.data());
    offset_ += static_cast<int64_t>(chunk_.size());
    return chunk_;
  }
  int64_t Nul() const { return nul_; }

  // The line and column (from 1) of the byte at `at`, which the reader has just taken:
  // in the chunk it reads, or among the last bytes before it.
  std::string PlaceOf(int64_t at) const {
    const int64_t chunkStart = offset_ - static_cast<int64_t>(chunk_.size());
    Lines lines = at >= chunkStart ? atChunk_ : atTail_;
    const int64_t from = at >= chunkStart ? chunkStart : tailStart_;
    const std::string_view bytes = at >= chunkStart ? chunk_ : std::string_view(tail_);
    lines.Count(
        bytes.substr(0, static_cast<size_t>(std::clamp<int64_t>(at - from, 0, static_cast<int64_t>(bytes.size())))),
        from);
    return "line " + std::to_string(lines.count + 1) + ", column " +
           std::to_string(std::max<int64_t>(at - lines.start, 0) + 1);
  }

 private:
  // The line breaks before a place: how many, and where the line after the last begins.
  struct Lines {
    int64_t count = 0;
    int64_t start = 0;
    void Count(std::string_view bytes, int64_t from) {
      count += std::count(bytes.begin(), bytes.end(), '\n');
      const size_t last = bytes.rfind('\n');
      if (last != std::string_view::npos) start = from + static_cast<int64_t>(last) + 1;
    }
  };
  // The reader may be a byte or two behind the chunk it has taken: the last bytes
  // before the chunk are kept, with the lines before them.
  static constexpr size_t kTail = 8;

  void Passed(std::string_view chunk) {
    const int64_t chunkStart = offset_ - static_cast<int64_t>(chunk.size());
    if (chunk.size() >= kTail) {
      atTail_ = atChunk_;
      atTail_.Count(chunk.substr(0, chunk.size() - kTail), chunkStart);
      tailStart_ = offset_ - static_cast<int64_t>(kTail);
      tail_.assign(chunk.substr(chunk.size() - kTail));
    } else {
      std::string joined = tail_;
      joined.append(chunk);
      const size_t drop = joined.size() > kTail ? joined.size() - kTail : 0;
      atTail_.Count(std::string_view(joined).substr(0, drop), tailStart_);
      tailStart_ += static_cast<int64_t>(drop);
      tail_ = joined.substr(drop);
    }
    atChunk_ = atTail_;
    atChunk_.Count(tail_, tailStart_);
  }

  Source& source_;
  std::string_view chunk_;
  int64_t offset_ = 0;
  int64_t nul_ = -1;
  std::string tail_;
  int64_t tailStart_ = 0;
  Lines atTail_;   // the lines before the tail
  Lines atChunk_;  // the lines before the chunk
};

class FeedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  FeedIterator() = default;   // the end
  explicit FeedIterator(Feed* feed) : feed_(feed) { Load(); }
  reference operator*() const { return *p_; }
  FeedIterator& operator++() {
    if (++p_ == end_) Load();
    return *this;
  }
  FeedIterator operator++(int) {
    FeedIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const FeedIterator& other) const { return p_ == other.p_; }
  bool operator!=(const FeedIterator& other) const { return p_ != other.p_; }

 private:
  void Load() {
    const std::string_view chunk = feed_->Next();
    p_ = chunk.empty() ? nullptr : chunk.data();
    end_ = p_ ? p_ + chunk.size() : nullptr;
  }
  Feed* feed_ = nullptr;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
};

}  // namespace

class StreamParser::Handler {
 public:
  Handler(StreamParser& parser, const Feed& feed) : p_(parser), feed_(feed) {}

  // The SAX interface.
  bool null() { return Scalar(Json()); }
  bool boolean(bool v) { return Scalar(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return Number(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Number(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Number(v); }
  bool string(Json::string_t& v) { return Scalar(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return Scalar(Json()); }   // never in JSON text
  bool start_object(std::size_t) { return Open(false); }
  bool start_array(std::size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(Json::string_t& name) {
    key_ = std::move(name);
    next_ = Role::Other;
    switch (frames_.back().role) {
      case Role::Root:
        if (key_ == key::objects) next_ = Role::ObjectList;
        break;
      case Role::Object:
        if (key_ == key::children) next_ = Role::ObjectList;
        else if (key_ == key::tags) next_ = Role::TagList;
        else if (key_ == key::points) next_ = Role::Points;
        else if (key_ == key::polygons) next_ = Role::Polygons;
        break;
      case Role::Tag:
        if (key_ == key::entries) next_ = Role::Entries;
        break;
      default: break;
    }
    return true;
  }
  // Said as a script's fault is: where the text stops being JSON, or where something
  // follows the document.
  bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception&) {
    const std::string place = feed_.PlaceOf(byte > 0 ? static_cast<int64_t>(byte) - 1 : 0);
    p_.error_ = ended_ ? "something follows the document's end at " + place : "not valid JSON: " + place;
    return false;
  }

 private:
  // What a value is to the document, known from where it stands; a value of the
  // wrong JSON kind for its role is just kept (Other) for the reader to refuse.
  enum class Role : uint8_t { Other, Root, ObjectList, Object, TagList, Tag, Points, Polygons, Entries };
  struct Frame {
    Json* value;
    Role role;
    MemberIndex members;
  };

  // The role of the value that comes next.
  Role NextRole() const {
    if (frames_.empty()) return Role::Root;
    const Frame& top = frames_.back();
    if (!top.value->is_array()) return next_;
    if (top.role == Role::ObjectList) return Role::Object;
    if (top.role == Role::TagList) return Role::Tag;
    return Role::Other;
  }

  Json* Place(Json&& v) {
    if (frames_.empty()) {
      ended_ = !v.is_structured();
      return &(p_.root_ = std::move(v));
    }
    Frame& top = frames_.back();
    return AddTo(*top.value, top.members, key_, std::move(v));
  }

  bool Scalar(Json&& v) {
    if (bulk_) return BulkScalar(std::move(v));
    Place(std::move(v));
    return true;
  }

  // Nearly every number of a document is a value of a geometry element: it is taken
  // as it comes, never made a JSON value first.
  template <typename N>
  bool Number(N v) {
    if (bulk_ && depth_ == 1 && elementIsArray_) return ElementNumber(v);
    return Scalar(Json(v));
  }

  bool Open(bool array) {
    if (bulk_) return BulkOpen(array);
    if (frames_.size() >= kMaxLevels) {
      p_.error_ = "nested too deeply";
      return false;
    }
    Role role = NextRole();
    if (array && (role == Role::Points || role == Role::Polygons || role == Role::Entries)) return BeginBulk(role);
    const bool fits = array ? role == Role::ObjectList || role == Role::TagList
                            : role == Role::Root || role == Role::Object || role == Role::Tag;
    if (!fits) role = Role::Other;
    Json* value = Place(array ? Json::array() : Json::object());
    frames_.push_back(Frame{value, role, {}});
    return true;
  }

  bool Close() {
    if (bulk_) return BulkClose();
    frames_.pop_back();
    ended_ = frames_.empty();
    return true;
  }

  // --- geometry arrays ---------------------------------------------------------------
  bool BeginBulk(Role role) {
    const BulkKind kind = role == Role::Points ? BulkKind::Points : role == Role::Polygons ? BulkKind::Polygons : BulkKind::Entries;
    p_.arrays_.push_back(BulkArray{kind, arraysOfKind_[static_cast<size_t>(kind)]++, {}});
    Place(Json::binary(Json::binary_t::container_type(), p_.arrays_.size() - 1));
    p_.bulk_.Begin(kind);
    bulk_ = &p_.arrays_.back();
    depth_ = 0;
    element_ = 0;
    return true;
  }

  BulkFault& Fault() { return bulk_->fault; }
  bool Faulted() const { return bulk_->fault.element >= 0; }

  bool BulkScalar(Json&& v) {
    if (depth_ == 0) {   // an element that is no array
      if (!Faulted()) Fault() = BulkFault{element_, 0, std::move(v)};
      ++element_;
    } else if (depth_ == 1 && elementIsArray_) {
      ElementValue(std::move(v));
    }
    return true;
  }

  bool BulkOpen(bool array) {
    if (depth_ == 0) {
      elementIsArray_ = array;
      count_ = 0;
      refused_ = -1;
    } else if (depth_ == 1 && elementIsArray_) {
      ElementValue(array ? Json::array() : Json::object());
    }
    ++depth_;
    return true;
  }

  bool BulkClose() {
    if (depth_ == 0) {   // the geometry array itself
      bulk_ = nullptr;
      return true;
    }
    if (--depth_ == 0) Element();
    return true;
  }

  // A value of an element, converted as Reader::Real (Points, Entries) or
  // Reader::Int32 (Polygons) converts it: the kind's width of them is kept, the rest
  // only counted. The first the reader refuses is kept as it came, for the fault.
  // Numbers are converted here; anything else goes through the reader.
  template <typename N>
  bool ElementNumber(N v) {
    if (Takes()) {
      if (bulk_->kind != BulkKind::Polygons) {
        reals_[count_] = static_cast<double>(v);
      } else if constexpr (std::is_integral_v<N>) {
        if (std::in_range<int32_t>(v)) corners_[count_] = static_cast<int32_t>(v);
        else Refuse(Json(v));
      } else {
        Refuse(Json(v));
      }
    }
    ++count_;
    return true;
  }

  void ElementValue(Json&& v) {
    if (Takes()) {
      Reader check;
      const Where nowhere;
      const bool ok = bulk_->kind == BulkKind::Polygons ? check.Int32(v, nowhere, &corners_[count_])
                                                        : check.Real(v, nowhere, &reals_[count_]);
      if (!ok) Refuse(std::move(v));
    }
    ++count_;
  }

  // Whether the value that comes next is one the element's check looks at: within the
  // kind's width, before any refused one, in an array that has no fault yet.
  bool Takes() const { return refused_ < 0 && count_ < BulkWidth(bulk_->kind) && !Faulted(); }

  void Refuse(Json&& v) {
    refused_ = static_cast<int64_t>(count_);
    refusedValue_ = std::move(v);
  }

  void Element() {
    const int64_t element = element_++;
    if (Faulted()) return;
    if (!elementIsArray_) {
      Fault() = BulkFault{element, 0, Json::object()};
      return;
    }
    const size_t width = BulkWidth(bulk_->kind);
    if (count_ != width) {
      Fault() = BulkFault{element, count_, Json::array()};
      return;
    }
    if (refused_ >= 0) return ElementFault(element, width);
    if (bulk_->kind == BulkKind::Polygons) p_.bulk_.Corners(corners_.data());
    else p_.bulk_.Reals(reals_.data());
  }

  // The element as its reader checks it again: the values it took, then the one
  // refused; the values after that are never looked at.
  void ElementFault(int64_t element, size_t width) {
    BulkFault fault{element, width, Json::array()};
    // Room first: a fault half filled when memory runs out would be freed by
    // nlohmann's destructor, which allocates.
    fault.value.get_ref<Json::array_t&>().reserve(width);
    const auto refused = static_cast<size_t>(refused_);
    for (size_t k = 0; k < width; ++k) {
      if (k < refused) fault.value.push_back(bulk_->kind == BulkKind::Polygons ? Json(corners_[k]) : Json(reals_[k]));
      else if (k == refused) fault.value.push_back(std::move(refusedValue_));
      else fault.value.push_back(Json());
    }
    Fault() = std::move(fault);
  }

  StreamParser& p_;
  const Feed& feed_;
  bool ended_ = false;  // the document's value is whole
  std::vector<Frame> frames_;
  std::string key_;
  Role next_ = Role::Other;
  // The geometry array being read, if any: depth 0 is its level, 1 inside an element.
  BulkArray* bulk_ = nullptr;
  size_t depth_ = 0;
  int64_t element_ = 0;
  bool elementIsArray_ = false;
  size_t count_ = 0;
  int64_t refused_ = -1;   // the element's value the reader refused, if any
  Json refusedValue_;
  std::array<double, 12> reals_{};
  std::array<int32_t, 4> corners_{};
  std::array<size_t, 3> arraysOfKind_{};
};

static_assert(std::is_nothrow_move_constructible_v<BulkArray>, "growing the list of arrays never copies a fault");

StreamParser::~StreamParser() {
  Release(root_);
  for (BulkArray& a : arrays_) Release(a.fault.value);
}

bool StreamParser::Parse(Source& source) {
  Feed feed(source);
  bool ok = false;
  try {
    Handler handler(*this, feed);
    ok = Json::sax_parse(FeedIterator(&feed), FeedIterator(), &handler);
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;
    error_ = "out of memory";
  } catch (const std::exception& e) {
    error_ = e.what();
  }
  if (ok && feed.Nul() >= 0) {
    ok = false;
    error_ = NulByteError(static_cast<size_t>(feed.Nul()));
  }
  if (!ok && error_.empty()) error_ = "not JSON";
  return ok;
}

const BulkArray* StreamParser::Bulk(const Json& j) const {
  if (!j.is_binary()) return nullptr;
  const Json::binary_t& b = j.get_binary();
  return b.has_subtype() && b.subtype() < arrays_.size() ? &arrays_[b.subtype()] : nullptr;
}

}  // namespace docfile
