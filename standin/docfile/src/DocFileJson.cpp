// The text form of documents: a small printer of our own (nlohmann's pretty
// printer puts every number of a point on its own line) and the checked reader.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <system_error>

#include "docfile/DocFile.h"

namespace docfile {

namespace {

// Arrays of numbers and texts (vectors, polygons, UVW entries) print on one line,
// whatever their length, so that the layout does not hang on counts.
bool PrintsInline(const Json& j) {
  if (j.is_object()) return j.empty();
  for (const Json& e : j)
    if (e.is_structured()) return false;
  return true;
}

void AppendReal(std::string* out, double v) {
  if (!std::isfinite(v)) {
    // Real() keeps non-finite values out of numbers; anything else is not JSON.
    *out += "null";
    return;
  }
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  *out += text;
  // "1" or "-0" would read back as integers and lose the sign of zero.
  if (text.find_first_of(".e") == std::string_view::npos) *out += ".0";
}

template <typename Int>
void AppendInt(std::string* out, Int v) {
  char buf[32];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, static_cast<size_t>(r.ptr - buf));
}

void AppendString(std::string* out, const std::string& s) {
  *out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Indent(std::string* out, int depth) { out->append(static_cast<size_t>(depth) * 2, ' '); }

void Print(std::string* out, const Json& j, int depth) {
  switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: *out += "null"; return;
    case Json::value_t::boolean: *out += j.get_ref<const Json::boolean_t&>() ? "true" : "false"; return;
    case Json::value_t::number_integer: AppendInt(out, j.get_ref<const Json::number_integer_t&>()); return;
    case Json::value_t::number_unsigned: AppendInt(out, j.get_ref<const Json::number_unsigned_t&>()); return;
    case Json::value_t::number_float: AppendReal(out, j.get_ref<const Json::number_float_t&>()); return;
    case Json::value_t::string: AppendString(out, j.get_ref<const Json::string_t&>()); return;
    case Json::value_t::binary: *out += "null"; return;
    case Json::value_t::array:
    case Json::value_t::object: break;
  }
  const bool object = j.is_object();
  const char open = object ? '{' : '[';
  const char close = object ? '}' : ']';
  if (PrintsInline(j)) {
    *out += open;
    bool first = true;
    for (const Json& e : j) {
      if (!first) *out += ", ";
      first = false;
      Print(out, e, depth + 1);
    }
    *out += close;
    return;
  }
  *out += open;
  *out += '\n';
  bool first = true;
  auto separate = [&] {
    if (!first) *out += ",\n";
    first = false;
    Indent(out, depth + 1);
  };
  if (object) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      separate();
      AppendString(out, it.key());
      *out += ": ";
      Print(out, it.value(), depth + 1);
    }
  } else {
    for (const Json& e : j) {
      separate();
      Print(out, e, depth + 1);
    }
  }
  *out += '\n';
  Indent(out, depth);
  *out += close;
}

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

Json Real(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

Json Vector(const Vec3& v) { return Json::array({Real(v.x), Real(v.y), Real(v.z)}); }

std::string Dump(const Json& j) {
  std::string out;
  Print(&out, j, 0);
  out += '\n';
  return out;
}

bool Parse(std::string_view text, Json* out, std::string* error) {
  try {
    *out = Json::parse(text.begin(), text.end());
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  *out = Json();
  return false;
}

std::string Where::Text() const {
  std::string up_text = up ? up->Text() : std::string();
  if (key) return up_text.empty() ? std::string(key) : up_text + "." + key;
  if (index >= 0) return up_text + "[" + std::to_string(index) + "]";
  return up_text;
}

bool Reader::Fail(const Where& where, std::string_view what) {
  if (error_.empty()) {
    const std::string place = where.Text();
    error_ = (place.empty() ? std::string("document") : place) + ": " + std::string(what);
  }
  return false;
}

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
  if (!Array(j, where)) return false;
  return j.size() == n || Fail(where, "expected " + std::to_string(n) + " elements, found " + std::to_string(j.size()));
}

bool Reader::Bool(const Json& j, const Where& where, bool* out) {
  if (!j.is_boolean()) return Fail(where, std::string("expected a boolean, found ") + TypeText(j));
  *out = j.get_ref<const Json::boolean_t&>();
  return true;
}

bool Reader::Int64(const Json& j, const Where& where, int64_t* out) {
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
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return Fail(where, "integer out of range");
  *out = static_cast<int32_t>(v);
  return true;
}

bool Reader::Uint32(const Json& j, const Where& where, uint32_t* out) {
  int64_t v = 0;
  if (!Int64(j, where, &v)) return false;
  if (v < 0 || v > std::numeric_limits<uint32_t>::max()) return Fail(where, "integer out of range");
  *out = static_cast<uint32_t>(v);
  return true;
}

bool Reader::Real(const Json& j, const Where& where, double* out) {
  switch (j.type()) {
    case Json::value_t::number_float: *out = j.get_ref<const Json::number_float_t&>(); return true;
    case Json::value_t::number_integer:
      *out = static_cast<double>(j.get_ref<const Json::number_integer_t&>());
      return true;
    case Json::value_t::number_unsigned:
      *out = static_cast<double>(j.get_ref<const Json::number_unsigned_t&>());
      return true;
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
  if (!Array(j, where, 3)) return false;
  return Real(j[0], where.At(int64_t{0}), &out->x) && Real(j[1], where.At(int64_t{1}), &out->y) &&
         Real(j[2], where.At(int64_t{2}), &out->z);
}

bool Reader::Link(const Json& j, const Where& where, int64_t* out) {
  if (j.is_null()) {
    *out = -1;
    return true;
  }
  if (!Int64(j, where, out)) return false;
  return *out >= 0 || Fail(where, "negative node number");
}

bool Reader::Depth(int32_t depth, const Where& where) {
  return depth < kMaxDepth || Fail(where, "nested too deeply");
}

Members::Members(Reader& reader, const Json& object, const Where& where)
    : reader_(reader), object_(object), where_(where) {
  ok_ = reader.Object(object, where);
}

const Json* Members::Get(const char* name, bool required) {
  if (!ok_) return nullptr;
  const Json* m = reader_.Member(object_, name, where_, required);
  if (!m && required) ok_ = false;
  return m;
}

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

bool WriteFileReplacing(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  const std::string temp = path + ".tmp" + std::to_string(static_cast<long>(::getpid()));
  // The temporary name is made anew, never opened through a link or a file someone left
  // there: whatever holds the name is removed (a link itself, not what it leads to).
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    std::remove(temp.c_str());
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

}  // namespace docfile
