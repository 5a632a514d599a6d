// The text form of documents: a small printer of our own (nlohmann's pretty
// printer puts every number of a point on its own line, and it needs the whole tree)
// and the checked reader.
#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string_view>
#include <vector>

#include "DocFileInternal.h"
#include "docfile/DocFile.h"

namespace docfile {

namespace {

// Arrays of numbers and texts (vectors, polygons, UVW entries) print on one line,
// whatever their length, so that the layout does not hang on counts.
bool PrintsInline(const Json& j) {
  // An object goes on one line only when it is empty, as "{}"; a single member already makes it a
  // block.
  if (j.is_object()) return j.empty();
  // One nested container makes the whole array a block: [[0, 0], [1, 1]] puts each pair on a line
  // of its own, with the pair itself inline.
  for (const Json& e : j)
    if (e.is_structured()) return false;
  return true;
}

// Indent writes slices of this, several in a row for a deep indent.
constexpr char kSpaces[] = "                                                                ";

// Both integer kinds share a text, because the parser stores a non-negative integer as unsigned
// and that difference means nothing to whoever reads the message.
const char* TypeText(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a real";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "something else";
  }
}

}  // namespace

// JSON has no notation for these values, so they travel as strings, which Reader::Real turns back
// into numbers.
Json Real(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

Json Vector(const Vec3& v) { return Json::array({Real(v.x), Real(v.y), Real(v.z)}); }

std::string Dump(const Json& j) {
  std::string out;
  StringSink sink(&out);
  Printer printer(sink);
  printer.Value(j);
  printer.Finish();
  return out;
}

// --- Printer ---------------------------------------------------------------------------

void Printer::Put(std::string_view bytes) {
  // After the first failed write nothing more reaches the sink. The methods above this one need
  // not check, as Finish reports the result.
  if (ok_) ok_ = sink_.Write(bytes);
}

void Printer::Indent(size_t depth) {
  size_t n = depth * 2;
  while (n > 0) {
    // sizeof counts the terminating NUL, hence the 1 taken off.
    const size_t step = n < sizeof kSpaces - 1 ? n : sizeof kSpaces - 1;
    Put(std::string_view(kSpaces, step));
    n -= step;
  }
}

// The separator and indent before a value, unless a key has just been written.
void Printer::BeforeValue() {
  // Key has already written the separator and indent, so its value follows on the same line; the
  // flag serves one value only.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // The outermost value has nothing before it to be separated from.
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  if (f.inlineLayout) {
    if (!f.empty) Put(", ");
  } else {
    // The comma is written when the next value arrives, never after the last one, so no caller has
    // to say which value is last.
    Put(f.empty ? "\n" : ",\n");
    Indent(frames_.size());
  }
  f.empty = false;
}

void Printer::Open(char bracket, bool object, bool inlineLayout) {
  // Must run before the new frame is pushed: the separator belongs to the container around this
  // one.
  BeforeValue();
  frames_.push_back(Frame{object, inlineLayout});
  Put(std::string_view(&bracket, 1));
}

void Printer::Close(char bracket) {
  assert(!frames_.empty() && !afterKey_);
  const Frame f = frames_.back();
  frames_.pop_back();
  // The frame is gone by now, so the bracket is indented like the line that opened it. An empty
  // block gets no line break and closes as "[]".
  if (!f.inlineLayout && !f.empty) {
    Put("\n");
    Indent(frames_.size());
  }
  Put(std::string_view(&bracket, 1));
}

void Printer::BeginObject() { Open('{', true, false); }
void Printer::EndObject() { Close('}'); }
void Printer::BeginArray(Layout layout) { Open('[', false, layout == Layout::Inline); }
void Printer::EndArray() { Close(']'); }

void Printer::Key(std::string_view name) {
  assert(!frames_.empty() && frames_.back().object && !afterKey_);
  // The key takes the separator as if it were a value; setting afterKey_ at the end then keeps the
  // value itself from writing another.
  BeforeValue();
  Quoted(name);
  Put(": ");
  afterKey_ = true;
}

void Printer::Int(int64_t v) {
  BeforeValue();
  char buf[32];
  // The longest int64_t has 20 characters with its sign, so the buffer cannot overflow. to_chars
  // writes no NUL; the length comes from r.ptr.
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  Put(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void Printer::Uint(uint64_t v) {
  BeforeValue();
  char buf[32];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  Put(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void Printer::Bool(bool v) {
  BeforeValue();
  Put(v ? "true" : "false");
}

void Printer::Null() {
  BeforeValue();
  Put("null");
}

void Printer::String(std::string_view text) {
  BeforeValue();
  Quoted(text);
}

// nlohmann's serializer escapes and replaces invalid UTF-8 as the reader expects.
void Printer::Quoted(std::string_view text) {
  Put(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Printer::Real(double v) {
  // These two return before BeforeValue because String calls it; a second call would write a
  // second separator.
  if (std::isnan(v)) return String("nan");
  if (std::isinf(v)) return String(v > 0 ? "inf" : "-inf");
  BeforeValue();
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double: 0.1
  // prints as "0.1", not as a long row of digits.
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  Put(text);
  // "1" or "-0" would read back as integers and lose the sign of zero.
  if (text.find_first_of(".e") == std::string_view::npos) Put(".0");
}

void Printer::Vector(const Vec3& v) {
  BeginArray(Layout::Inline);
  Real(v.x);
  Real(v.y);
  Real(v.z);
  EndArray();
}

// Recurses once per level of nesting, and should give the text that direct calls to the printing
// methods give for the same values.
void Printer::Value(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary: return Null();
    case Json::value_t::boolean: return Bool(j.get_ref<const Json::boolean_t&>());
    case Json::value_t::number_integer: return Int(j.get_ref<const Json::number_integer_t&>());
    case Json::value_t::number_unsigned: return Uint(j.get_ref<const Json::number_unsigned_t&>());
    case Json::value_t::number_float: {
      const double v = j.get_ref<const Json::number_float_t&>();
      // Real() keeps non-finite values out of numbers; anything else is not JSON.
      if (!std::isfinite(v)) return Null();
      return Real(v);
    }
    case Json::value_t::string: return String(j.get_ref<const Json::string_t&>());
    case Json::value_t::array:
    case Json::value_t::object: break;
  }
  // Settled before the bracket is written, since the frame carries the layout for all the values
  // inside.
  const bool layoutInline = PrintsInline(j);
  if (j.is_object()) {
    Open('{', true, layoutInline);
    for (auto it = j.begin(); it != j.end(); ++it) {
      Key(it.key());
      Value(it.value());
    }
    EndObject();
  } else {
    BeginArray(layoutInline ? Layout::Inline : Layout::Block);
    for (const Json& e : j) Value(e);
    EndArray();
  }
}

bool Printer::Finish() {
  // Each Begin must have had its End by now. The result covers every write since the start, so
  // this is called once, last.
  assert(frames_.empty());
  Put("\n");
  return ok_;
}

std::string NulByteError(size_t offset) { return "byte " + std::to_string(offset) + " is a NUL byte; no document holds one"; }

// On failure out is set to null rather than left with an earlier value, and error, when given,
// says why. Exceptions from the parser, a failed allocation among them, end here as false.
bool Parse(std::string_view text, Json* out, std::string* error) {
  try {
    // The JSON reader ends the text at a NUL byte, so a document followed by one
    // and anything at all would pass.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
      if (error) *error = NulByteError(nul);
      *out = Json();
      return false;
    }
    *out = ParseTree(text);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  *out = Json();
  return false;
}

namespace {

// The last value a container holds; null for an empty one and for what is no container.
Json* LastHeld(Json& j) {
  // Works on the underlying vectors; an object's is one of key and value pairs, so its last value
  // is the second of the last pair.
  if (j.is_array()) {
    Json::array_t& a = j.get_ref<Json::array_t&>();
    return a.empty() ? nullptr : &a.back();
  }
  if (j.is_object()) {
    Json::object_t& o = j.get_ref<Json::object_t&>();
    return o.empty() ? nullptr : &o.back().second;
  }
  return nullptr;
}

// The container must hold something: pop_back on an empty vector is undefined.
void DropLast(Json& j) {
  if (j.is_array())
    j.get_ref<Json::array_t&>().pop_back();
  else
    j.get_ref<Json::object_t&>().pop_back();
}

}  // namespace

// Empties the tree from its deepest last value up, without recursion and without a
// stack of its own: on the way down, the place a value is taken from holds the way
// back up (the containers above it, each holding the next one up in that same place).
// A value is dropped only once it holds nothing, so its destructor has nothing to free.
void Release(Json& root) noexcept {
  // For [1, [2]]: the inner [2] is moved to `at`, and its place in the outer array takes `up`,
  // here null. The 2 is dropped, the outer array comes back from `up`, its emptied place is
  // dropped, then the 1. With `at` empty and `up` null, the work is done.
  Json up;  // null at the top
  Json at = std::move(root);
  for (;;) {
    Json* last = LastHeld(at);
    // Go down only when the last value itself holds something; otherwise it can be dropped where
    // it is.
    if (last && LastHeld(*last)) {
      Json down = std::move(*last);
      *last = std::move(up);
      // `at` may be moved away only after its last place has been given the old `up`, as `last`
      // points into it.
      up = std::move(at);
      at = std::move(down);
    } else if (last) {
      DropLast(at);  // a plain value or an empty container
    } else if (up.is_null()) {
      return;
    } else {
      at = std::move(up);
      // The way back up has to be taken out of this place before the place is dropped, or the
      // containers above would be destroyed with it.
      up = std::move(*LastHeld(at));
      DropLast(at);
    }
  }
}

std::string Where::Text() const {
  // Builds the place from the outermost part inward, as in "entries[2].value". It follows the
  // pointers to the enclosing places, which must still be alive.
  std::string up_text = up ? up->Text() : std::string();
  if (key) return up_text.empty() ? std::string(key) : up_text + "." + key;
  if (index >= 0) return up_text + "[" + std::to_string(index) + "]";
  return up_text;
}

bool Reader::Fail(const Where& where, std::string_view what) {
  // Only the first fault is kept, so that one reported later on the way out does not hide the
  // cause. The constant false lets a caller fail and return in one statement.
  if (error_.empty()) {
    const std::string place = where.Text();
    error_ = (place.empty() ? std::string("document") : place) + ": " + std::string(what);
  }
  return false;
}

// Null means either no object or no such member. The first is recorded as a fault in any case, the
// second only when the member is required.
const Json* Reader::Member(const Json& object, const char* name, const Where& where, bool required) {
  if (!object.is_object()) {
    Fail(where, "expected an object");
    return nullptr;
  }
  auto it = object.find(name);
  if (it == object.end()) {
    if (required) Fail(where.At(name), "missing");
    return nullptr;
  }
  return &*it;
}

bool Reader::Object(const Json& j, const Where& where) {
  return j.is_object() || Fail(where, std::string("expected an object, found ") + TypeText(j));
}

bool Reader::Array(const Json& j, const Where& where) {
  return j.is_array() || Fail(where, std::string("expected an array, found ") + TypeText(j));
}

bool Reader::Array(const Json& j, const Where& where, size_t n) {
  // The kind is checked first, so the count is compared only for a real array and one fault is
  // recorded.
  if (!Array(j, where)) return false;
  return j.size() == n || Count(where, n, j.size());
}

bool Reader::Count(const Where& where, size_t expected, size_t found) {
  return Fail(where, "expected " + std::to_string(expected) + " elements, found " + std::to_string(found));
}

bool Reader::Bool(const Json& j, const Where& where, bool* out) {
  if (!j.is_boolean()) return Fail(where, std::string("expected a boolean, found ") + TypeText(j));
  *out = j.get_ref<const Json::boolean_t&>();
  return true;
}

bool Reader::Int64(const Json& j, const Where& where, int64_t* out) {
  // Has to come before the test for integers, which nlohmann also answers with true for unsigned
  // ones. 9223372036854775808, one past the largest int64_t, is refused here rather than wrapped
  // to a negative.
  if (j.is_number_unsigned()) {
    const uint64_t u = j.get_ref<const Json::number_unsigned_t&>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Fail(where, "integer out of range");
    *out = static_cast<int64_t>(u);
    return true;
  }
  if (j.is_number_integer()) {
    *out = j.get_ref<const Json::number_integer_t&>();
    return true;
  }
  return Fail(where, std::string("expected an integer, found ") + TypeText(j));
}

bool Reader::Int32(const Json& j, const Where& where, int32_t* out) {
  int64_t v = 0;
  if (!Int64(j, where, &v)) return false;
  // Checked before narrowing: 2147483648 fails instead of turning into -2147483648, and out keeps
  // its old value.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return Fail(where, "integer out of range");
  *out = static_cast<int32_t>(v);
  return true;
}

bool Reader::Uint32(const Json& j, const Where& where, uint32_t* out) {
  int64_t v = 0;
  if (!Int64(j, where, &v)) return false;
  // The signed 64-bit value holds the whole range, so -1 is refused and 4294967295 passes.
  if (v < 0 || v > std::numeric_limits<uint32_t>::max()) return Fail(where, "integer out of range");
  *out = static_cast<uint32_t>(v);
  return true;
}

bool Reader::Real(const Json& j, const Where& where, double* out) {
  switch (j.type()) {
    case Json::value_t::number_float: *out = j.get_ref<const Json::number_float_t&>(); return true;
    // Integers are accepted as reals, so a 1 without a fraction reads as 1.0; beyond 2^53 the
    // conversion may round.
    case Json::value_t::number_integer:
      *out = static_cast<double>(j.get_ref<const Json::number_integer_t&>());
      return true;
    case Json::value_t::number_unsigned:
      *out = static_cast<double>(j.get_ref<const Json::number_unsigned_t&>());
      return true;
    // The spellings are the three that docfile::Real and Printer::Real write; other strings are
    // faults, even one such as "1.5".
    case Json::value_t::string: {
      const std::string& s = j.get_ref<const Json::string_t&>();
      if (s == "nan") *out = std::numeric_limits<double>::quiet_NaN();
      else if (s == "inf") *out = std::numeric_limits<double>::infinity();
      else if (s == "-inf") *out = -std::numeric_limits<double>::infinity();
      else return Fail(where, "expected a real, found the string \"" + s.substr(0, 32) + "\"");
      return true;
    }
    default: return Fail(where, std::string("expected a real, found ") + TypeText(j));
  }
}

bool Reader::String(const Json& j, const Where& where, std::string* out) {
  if (!j.is_string()) return Fail(where, std::string("expected a string, found ") + TypeText(j));
  *out = j.get_ref<const Json::string_t&>();
  return true;
}

bool Reader::Vector(const Json& j, const Where& where, Vec3* out) {
  // Makes the three indexed reads below valid. A fault in a later component leaves the earlier
  // ones already written to out.
  if (!Array(j, where, 3)) return false;
  // The index type is spelled out because a bare 0 could also be taken for a null key pointer.
  return Real(j[0], where.At(int64_t{0}), &out->x) && Real(j[1], where.At(int64_t{1}), &out->y) &&
         Real(j[2], where.At(int64_t{2}), &out->z);
}

bool Reader::Link(const Json& j, const Where& where, int64_t* out) {
  if (j.is_null()) {
    *out = -1;
    return true;
  }
  if (!Int64(j, where, out)) return false;
  // Since -1 stands for no node in memory, a negative number in the text is refused; null is the
  // one way to write it. On this failure out already holds the number.
  return *out >= 0 || Fail(where, "negative node number");
}

bool Reader::Depth(int32_t depth, const Where& where) {
  // Depth counts from 0, so the deepest level accepted is kMaxDepth - 1.
  return depth < kMaxDepth || Fail(where, "nested too deeply");
}

Members::Members(Reader& reader, const Json& object, const Where& where)
    : reader_(reader), object_(object), where_(where) {
  // When this is no object the fault is recorded here once, and the later calls in the chain do
  // nothing.
  ok_ = reader.Object(object, where);
}

// Null with ok_ still true means an optional member that is absent; null with ok_ false means a
// fault, here or earlier. A chain that ends in Get therefore needs only the one null check.
const Json* Members::Get(const char* name, bool required) {
  if (!ok_) return nullptr;
  const Json* m = reader_.Member(object_, name, where_, required);
  if (!m && required) ok_ = false;
  return m;
}

// An absent optional member leaves out at the caller's default. Get returns a member only while
// ok_ is true, so the assignment below cannot turn an earlier failure back into success.
template <typename T>
Members& Members::Read(const char* name, T* out, bool required, bool (Reader::*read)(const Json&, const Where&, T*)) {
  if (const Json* m = Get(name, required)) ok_ = (reader_.*read)(*m, where_.At(name), out);
  return *this;
}

Members& Members::Bool(const char* name, bool* out, bool required) { return Read(name, out, required, &Reader::Bool); }
Members& Members::Int32(const char* name, int32_t* out, bool required) { return Read(name, out, required, &Reader::Int32); }
Members& Members::Uint32(const char* name, uint32_t* out, bool required) { return Read(name, out, required, &Reader::Uint32); }
Members& Members::Real(const char* name, double* out, bool required) { return Read(name, out, required, &Reader::Real); }
Members& Members::String(const char* name, std::string* out, bool required) { return Read(name, out, required, &Reader::String); }
Members& Members::Link(const char* name, int64_t* out, bool required) { return Read(name, out, required, &Reader::Link); }

}  // namespace docfile
