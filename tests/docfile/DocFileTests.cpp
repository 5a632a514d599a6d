// The document format: exact reals, the printed layout, typed containers and
// the checked reader's refusals.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "docfile/DocFile.h"
#include "docfile/DocFileContainer.h"

using docfile::Container;
using docfile::Entry;
using docfile::Json;
using docfile::Reader;
using docfile::ValueType;
using docfile::Where;

namespace {

Json Reparse(const std::string& text) {
  Json j;
  std::string error;
  EXPECT_TRUE(docfile::Parse(text, &j, &error)) << error;
  return j;
}

Entry MakeEntry(int32_t id, ValueType type) {
  Entry e;
  e.id = id;
  e.value.type = type;
  return e;
}

// One entry of every type, a nested container and opaque custom data.
Container EveryType() {
  Container c;
  c.id = 77;
  Entry nil = MakeEntry(1, ValueType::Nil);
  Entry b = MakeEntry(2, ValueType::Bool);
  b.value.integer = 1;
  Entry i = MakeEntry(3, ValueType::Int);
  i.value.integer = std::numeric_limits<int32_t>::min();
  Entry i64 = MakeEntry(4, ValueType::Int64);
  i64.value.integer = std::numeric_limits<int64_t>::max();
  Entry r = MakeEntry(5, ValueType::Real);
  r.value.real = 0.1;
  Entry v = MakeEntry(6, ValueType::Vector);
  v.value.vector = {-0.0, 1e-300, std::numeric_limits<double>::infinity()};
  Entry s = MakeEntry(7, ValueType::String);
  s.value.text = "Wand \xC3\xA4u\xC3\x9F" "ere \"q\"\n";
  Entry missing = MakeEntry(8, ValueType::String);
  missing.value.missing = true;
  Entry p = MakeEntry(9, ValueType::Path);
  p.value.text = "C:\\tex\\wood.jpg";
  Entry link = MakeEntry(10, ValueType::Link);
  link.value.integer = 12;
  Entry none = MakeEntry(11, ValueType::Link);
  none.value.integer = -1;
  Entry custom = MakeEntry(12, ValueType::Custom);
  custom.value.customType = 1000481;
  custom.value.custom = Json::parse(R"({"knots": [[1.5, 2], {"a": null}]})");
  Entry nested = MakeEntry(13, ValueType::Container);
  nested.value.container = std::make_unique<Container>();
  nested.value.container->id = 5;
  Entry inner = MakeEntry(-4, ValueType::Real);
  inner.value.real = -2.5e-310;
  nested.value.container->entries.push_back(std::move(inner));
  for (Entry* e : {&nil, &b, &i, &i64, &r, &v, &s, &missing, &p, &link, &none, &custom, &nested})
    c.entries.push_back(std::move(*e));
  return c;
}

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

}  // namespace

TEST(DocFileReals, EveryDoubleReadsBackBitForBit) {
  const double cases[] = {0.1,
                          1e-300,
                          -0.0,
                          0.0,
                          1.0,
                          -1.0 / 3.0,
                          5e-324,
                          2.2250738585072014e-308,
                          std::numeric_limits<double>::max(),
                          -std::numeric_limits<double>::max(),
                          1e21,
                          123456789012345680000.0,
                          9007199254740993.0,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (double v : cases) {
    const Json j = Reparse(docfile::Dump(Json::array({docfile::Real(v)})));
    Reader reader;
    double back = 1234.0;
    ASSERT_TRUE(reader.Real(j[0], Where{}, &back)) << reader.Error();
    EXPECT_TRUE(SameBits(v, back)) << v << " came back as " << back;
  }
  const Json j = Reparse(docfile::Dump(docfile::Real(std::nan(""))));
  Reader reader;
  double back = 0;
  ASSERT_TRUE(reader.Real(j, Where{}, &back));
  EXPECT_TRUE(std::isnan(back));
}

TEST(DocFileReals, RealsStayRealsAndIntegersStayIntegers) {
  const std::string text = docfile::Dump(Json::array({docfile::Real(1.0), docfile::Real(-0.0), Json(3), docfile::Real(1e21)}));
  EXPECT_EQ(text, "[1.0, -0.0, 3, 1e+21]\n");
  const Json j = Reparse(text);
  EXPECT_TRUE(j[0].is_number_float());
  EXPECT_TRUE(j[1].is_number_float());
  EXPECT_TRUE(j[2].is_number_integer());
}

TEST(DocFileLayout, ArraysOfPlainValuesInlineEverythingElseOneItemPerLine) {
  Json doc = Json::object();
  doc["name"] = "a";
  doc["points"] = Json::array({docfile::Vector({1, 2, 3}), docfile::Vector({0.5, -0.0, 4})});
  doc["polygons"] = Json::array({Json::array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})});
  doc["empty"] = Json::object();
  doc["none"] = Json::array();
  doc["objects"] = Json::array({Json::object({{"type", 5100}})});
  EXPECT_EQ(docfile::Dump(doc),
            "{\n"
            "  \"name\": \"a\",\n"
            "  \"points\": [\n"
            "    [1.0, 2.0, 3.0],\n"
            "    [0.5, -0.0, 4.0]\n"
            "  ],\n"
            "  \"polygons\": [\n"
            "    [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"objects\": [\n"
            "    {\n"
            "      \"type\": 5100\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(DocFileLayout, InvalidUtf8IsReplacedNotThrown) {
  const std::string text = docfile::Dump(Json("a\xFF" "b"));
  EXPECT_EQ(text, "\"a\xEF\xBF\xBD" "b\"\n");
}

TEST(DocFileContainers, EveryValueTypeRoundTripsExactly) {
  const Container c = EveryType();
  const std::string first = docfile::Dump(docfile::WriteContainer(c));
  const Json j = Reparse(first);
  Reader reader;
  Container back;
  ASSERT_TRUE(docfile::ReadContainer(reader, j, Where{}, &back)) << reader.Error();
  EXPECT_EQ(docfile::Dump(docfile::WriteContainer(back)), first);

  ASSERT_EQ(back.id, 77);
  ASSERT_EQ(back.entries.size(), c.entries.size());
  for (size_t k = 0; k < c.entries.size(); ++k) {
    const docfile::Value& want = c.entries[k].value;
    const docfile::Value& got = back.entries[k].value;
    SCOPED_TRACE(k);
    EXPECT_EQ(back.entries[k].id, c.entries[k].id);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.integer, want.integer);
    EXPECT_TRUE(SameBits(got.real, want.real));
    EXPECT_TRUE(SameBits(got.vector.x, want.vector.x) && SameBits(got.vector.y, want.vector.y) &&
                SameBits(got.vector.z, want.vector.z));
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.missing, want.missing);
    EXPECT_EQ(got.customType, want.customType);
    EXPECT_EQ(got.custom, want.custom);
  }
  const Container& nested = *back.entries.back().value.container;
  EXPECT_EQ(nested.id, 5);
  ASSERT_EQ(nested.entries.size(), 1u);
  EXPECT_EQ(nested.entries[0].id, -4);
  EXPECT_TRUE(SameBits(nested.entries[0].value.real, -2.5e-310));
}

// A container printed as it is walked has the bytes of its JSON at any depth, so that a
// file written either way is the same file.
TEST(DocFileContainers, APrintedContainerHasTheBytesOfItsJson) {
  Container every = EveryType();
  Entry nan = MakeEntry(14, ValueType::Real);
  nan.value.real = std::nan("");
  every.entries.push_back(std::move(nan));
  every.entries.push_back(MakeEntry(15, ValueType::Container));  // no container: an empty one
  Container empty;
  empty.id = 3;
  for (const Container* c : {&every, &empty}) {
    std::string printed;
    docfile::StringSink sink(&printed);
    docfile::Printer p(sink);
    p.BeginObject();
    p.Key("plugins");
    p.BeginArray(docfile::Printer::Layout::Block);
    p.BeginObject();
    p.Key("data");
    docfile::PrintContainer(p, *c);
    p.EndObject();
    p.EndArray();
    p.EndObject();
    ASSERT_TRUE(p.Finish());
    Json doc = Json::object();
    doc["plugins"] = Json::array({Json::object({{"data", docfile::WriteContainer(*c)}})});
    EXPECT_EQ(printed, docfile::Dump(doc));
  }
}

TEST(DocFileContainers, MalformedContainersAreRefusedWithTheirPlace) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"([])", "data: expected an object, found an array"},
      {R"({"entries": []})", "data.id: missing"},
      {R"({"id": 1})", "data.entries: missing"},
      {R"({"id": 1.5, "entries": []})", "data.id: expected an integer, found a real"},
      {R"({"id": 4294967296, "entries": []})", "data.id: integer out of range"},
      {R"({"id": 1, "entries": {}})", "data.entries: expected an array, found an object"},
      {R"({"id": 1, "entries": [{"id": 1, "type": "float", "value": 1}]})", "data.entries[0].type: unknown value type \"float\""},
      {R"({"id": 1, "entries": [{"id": 1, "type": "bool", "value": 1}]})", "data.entries[0].value: expected a boolean, found an integer"},
      {R"({"id": 1, "entries": [{"id": 1, "type": "int", "value": 2147483648}]})", "data.entries[0].value: integer out of range"},
      {R"({"id": 1, "entries": [{"id": 1, "type": "int64", "value": 9223372036854775808}]})", "data.entries[0].value: integer out of range"},
      {R"({"id": 1, "entries": [{"id": 1, "type": "real", "value": "1.5"}]})", "data.entries[0].value: expected a real, found the string \"1.5\""},
      {R"({"id": 1, "entries": [{"id": 1, "type": "vector", "value": [1, 2]}]})", "data.entries[0].value: expected 3 elements, found 2"},
      {R"({"id": 1, "entries": [{"id": 1, "type": "vector", "value": [1, 2, null]}]})", "data.entries[0].value[2]: expected a real, found null"},
      {R"({"id": 1, "entries": [{"id": 1, "type": "link", "value": -3}]})", "data.entries[0].value: negative node number"},
      {R"({"id": 1, "entries": [{"id": 1, "type": "path", "value": null}]})", "data.entries[0].value: expected a string, found null"},
      {R"({"id": 1, "entries": [{"id": 1, "type": "nil", "value": 0}]})", "data.entries[0].value: expected null"},
      {R"({"id": 1, "entries": [{"id": 1, "type": "custom", "value": {"id": 3}}]})", "data.entries[0].value.data: missing"},
      {R"({"id": 1, "entries": [{"id": 1, "type": "container", "value": {"id": 2}}]})", "data.entries[0].value.entries: missing"},
      {R"({"id": 1, "entries": [{"id": 1, "value": 0}]})", "data.entries[0].type: missing"},
  };
  for (const Case& c : cases) {
    Reader reader;
    Container out;
    const Where top;
    const Where root = top.At("data");
    EXPECT_FALSE(docfile::ReadContainer(reader, Json::parse(c.json), root, &out)) << c.json;
    EXPECT_EQ(reader.Error(), c.error) << c.json;
  }
}

TEST(DocFileContainers, HostileNestingIsRefusedNotRecursedInto) {
  // Containers nested past the limit.
  std::string deep;
  for (int i = 0; i < docfile::kMaxDepth + 5; ++i) deep += R"({"id": 0, "entries": [{"id": 1, "type": "container", "value": )";
  deep += R"({"id": 0, "entries": []})";
  for (int i = 0; i < docfile::kMaxDepth + 5; ++i) deep += "}]}";
  Reader reader;
  Container out;
  EXPECT_FALSE(docfile::ReadContainer(reader, Reparse(deep), Where{}, &out));
  EXPECT_NE(reader.Error().find("nested too deeply"), std::string::npos) << reader.Error();

  // Opaque custom data nested far deeper: the reader must not copy it.
  const std::string arrays = std::string(100000, '[') + std::string(100000, ']');
  const std::string custom = R"({"id": 0, "entries": [{"id": 1, "type": "custom", "value": {"id": 9, "data": )" + arrays + "}}]}";
  Reader reader2;
  EXPECT_FALSE(docfile::ReadContainer(reader2, Reparse(custom), Where{}, &out));
  EXPECT_EQ(reader2.Error(), "entries[0].value.data: nested too deeply");
}

// Release empties a tree without recursing: a chain far deeper than any stack holds
// frames for, of arrays and of objects, and a deep chain with a wide level at every
// step, which makes the walk start down again from the top many times.
TEST(DocFileRelease, TreesOfAnyDepthAndWidthAreEmptied) {
  struct Case {
    const char* name;
    int depth;
    int width;     // values beside the way down at each level
    bool objects;  // members of objects, else arrays
  };
  const Case cases[] = {
      {"array chain", 1000000, 0, false},
      {"object chain", 1000000, 0, true},
      {"wide chain", 3000, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json root = c.objects ? Json::object() : Json::array();
    Json* at = &root;
    for (int level = 0; level < c.depth; ++level) {
      for (int i = 0; i < c.width; ++i) at->push_back(Json::array({Json::array({i}), "x"}));
      Json next = c.objects ? Json::object() : Json::array();
      if (c.objects) {
        at = &((*at)["k"] = std::move(next));
      } else {
        at->push_back(std::move(next));
        at = &at->back();
      }
    }
    docfile::Release(root);
    EXPECT_TRUE(root.empty());
  }
}

TEST(DocFileParse, TextThatIsNotJsonIsRefusedWithAnError) {
  for (const char* text : {"", "{", "{\"a\": }", "[1, 2,]", "nul", "{\"a\": 1} x", "\"\xFF\""}) {
    Json j = Json::array({1});
    std::string error;
    EXPECT_FALSE(docfile::Parse(text, &j, &error)) << text;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(j.is_null());
  }
}

TEST(DocFileReader, FirstFaultIsKeptAndPlacesReadAsPaths) {
  Reader reader;
  const Where top;
  const Where objects = top.At("objects");
  const Where second = objects.At(int64_t{2});
  const Where tags = second.At("tags");
  const Where tag = tags.At(int64_t{0});
  EXPECT_EQ(tag.At("data").Text(), "objects[2].tags[0].data");
  EXPECT_FALSE(reader.Fail(tag, "first"));
  EXPECT_FALSE(reader.Fail(objects, "second"));
  EXPECT_EQ(reader.Error(), "objects[2].tags[0]: first");
  Reader root;
  root.Fail(Where{}, "bad");
  EXPECT_EQ(root.Error(), "document: bad");
}

namespace {

// The geometry a streamed read hands over, as text: one line per element.
class RecordingSink final : public docfile::BulkSink {
 public:
  void Begin(docfile::BulkKind kind) override {
    text += kind == docfile::BulkKind::Points ? "points\n" : kind == docfile::BulkKind::Polygons ? "polygons\n" : "entries\n";
    width_ = docfile::BulkWidth(kind);
  }
  void Reals(const double* values) override {
    for (size_t k = 0; k < width_; ++k) {
      char shortest[32];
      const auto end = std::to_chars(shortest, shortest + sizeof shortest, values[k]).ptr;
      text += (k ? " " : "") + std::string(shortest, end);
    }
    text += "\n";
  }
  void Corners(const int32_t* corners) override {
    for (size_t k = 0; k < 4; ++k) text += (k ? " " : "") + std::to_string(corners[k]);
    text += "\n";
  }
  std::string text;

 private:
  size_t width_ = 0;
};

// A text in chunks of `chunk` bytes (0: all at once).
class TextSource final : public docfile::Source {
 public:
  TextSource(std::string_view text, size_t chunk) : text_(text), chunk_(chunk ? chunk : text.size()) {}
  std::string_view Next() override {
    const std::string_view next = text_.substr(0, chunk_);
    text_.remove_prefix(next.size());
    return next;
  }

 private:
  std::string_view text_;
  size_t chunk_;
};

// The first fault of every geometry array in the tree, in document order: its element,
// count and value.
void CollectFaults(const docfile::StreamParser& parser, const Json& j, std::string* out) {
  if (const docfile::BulkArray* a = parser.Bulk(j)) {
    if (a->fault.element >= 0)
      *out += std::to_string(a->fault.element) + " " + std::to_string(a->fault.count) + " " + a->fault.value.dump();
    return;
  }
  if (j.is_structured())
    for (const Json& child : j) CollectFaults(parser, child, out);
}

}  // namespace

// The geometry arrays of objects and tags go to the sink element by element, converted
// as the checked reader converts them, up to the first element that fails; that one is
// kept for the reader to check again (its values up to the one refused), with its place.
TEST(DocFileStream, GeometryGoesToTheSinkUpToTheFirstElementThatFails) {
  struct Case {
    const char* geometry;   // the members of one polygon object
    const char* sink;       // what the sink was handed
    const char* fault;      // the first fault's element, count and value; "" for none
  };
  const Case cases[] = {
      {R"("points": [[1, 2.5, -3], [4, 5, 6]])", "points\n1 2.5 -3\n4 5 6\n", ""},
      {R"("points": [[1e300, 18446744073709551615, -9223372036854775808], ["nan", "inf", "-inf"]])",
       "points\n1e+300 18446744073709551616 -9223372036854775808\nnan inf -inf\n", ""},
      {R"("polygons": [[0, 1, 2, 2], [2147483647, -2147483648, 0, 0]])",
       "polygons\n0 1 2 2\n2147483647 -2147483648 0 0\n", ""},
      {R"("polygons": [[0, 0, 0, 0], [1, 2, 2147483648, 3], [0, 0, 0, 0]])", "polygons\n0 0 0 0\n",
       "1 4 [1,2,2147483648,null]"},
      {R"("polygons": [[0, 0, 0, 0], [1, 1.0, 2, 3]])", "polygons\n0 0 0 0\n", "1 4 [1,1.0,null,null]"},
      {R"("polygons": [[5, "x", 0, 0]])", "polygons\n", "0 4 [5,\"x\",null,null]"},
      {R"("polygons": [[0, "x", 0, 0, 0]])", "polygons\n", "0 5 []"},
      {R"("points": [[0, 0, 0], [0, {"a": [1]}, 0], [0]])", "points\n0 0 0\n", "1 3 [0.0,{},null]"},
      {R"("points": [[0, 0, 0], 5, [0, 0, 0]])", "points\n0 0 0\n", "1 0 5"},
      {R"("points": [[0, 0, 0], {"x": 0}])", "points\n0 0 0\n", "1 0 {}"},
      {R"("points": [[0, 0], [0, "x", 0]])", "points\n", "0 2 []"},
      {R"("points": [[0, 0, "infinity"]])", "points\n", "0 3 [0.0,0.0,\"infinity\"]"},
      {R"("tags": [{"entries": [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, false]]}])",
       "entries\n1 2 3 4 5 6 7 8 9 10 11 12\n",
       "1 12 [1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,false]"},
      // Only where the format has geometry: an object's "entries" and a tag's "points"
      // are plain values.
      {R"("entries": [[1, 2, 3]], "tags": [{"points": [[1, 2, 3]]}])", "", ""},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"({"objects": [{"type": 5100, )") + c.geometry + "}]}";
    for (const size_t chunk : {size_t{0}, size_t{1}}) {   // whole, and one byte at a time
      RecordingSink sink;
      docfile::StreamParser parser(sink);
      TextSource source(text, chunk);
      ASSERT_TRUE(parser.Parse(source)) << parser.Error();
      EXPECT_EQ(sink.text, c.sink) << c.geometry;
      std::string faults;
      CollectFaults(parser, parser.Root(), &faults);
      EXPECT_EQ(faults, c.fault) << c.geometry;
    }
  }
}

// A geometry array stands in the tree as a placeholder naming its kind and its place
// among the arrays of that kind; everything else is the JSON as it was.
TEST(DocFileStream, TheTreeKeepsEverythingButTheGeometry) {
  RecordingSink sink;
  docfile::StreamParser parser(sink);
  TextSource source(R"({"objects": [{"type": 5100, "points": [], "children": [{"points": [[1, 2, 3]], "name": "x"}]}],
                       "points": [[1, 2, 3]], "name": 5})",
                    0);
  ASSERT_TRUE(parser.Parse(source)) << parser.Error();
  const Json& root = parser.Root();
  const docfile::BulkArray* first = parser.Bulk(root["objects"][0]["points"]);
  const docfile::BulkArray* second = parser.Bulk(root["objects"][0]["children"][0]["points"]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->index, 0u);
  EXPECT_EQ(second->index, 1u);
  EXPECT_EQ(second->kind, docfile::BulkKind::Points);
  EXPECT_EQ(root["objects"][0]["children"][0]["name"], "x");
  EXPECT_EQ(parser.Bulk(root["points"]), nullptr);
  EXPECT_EQ(root["points"].dump(), "[[1,2,3]]");
  EXPECT_EQ(root["name"], 5);
  EXPECT_EQ(sink.text, "points\npoints\n1 2 3\n");
}

namespace {

// An object of `count` members named "k<n>" in a scrambled order, with plain values,
// arrays and (`nested`) objects of their own, then again some keys it already holds.
std::string ManyMembers(int count, bool nested) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    const int n = (i * 7919) % count;
    text += "\"k" + std::to_string(n) + "\": ";
    if (nested && n % 50 == 1)
      text += ManyMembers(40, false);
    else if (n % 10 == 2)
      text += "[" + std::to_string(n) + ", {\"n\": 0.1}]";
    else
      text += std::to_string(n) + (n % 3 ? ".25" : "");
    text += ", ";
  }
  return text + R"("k1": "again", "k2": {"x": null}, "k0": 1e-300, "k3": -0.0})";
}

// What nlohmann's own reader makes of a text: the value's bytes, or its error.
std::string NlohmannReads(const std::string& text) {
  try {
    return Json::parse(text).dump();
  } catch (const Json::parse_error& e) {
    return e.what();
  }
}

}  // namespace

// Objects are read as nlohmann's own reader reads them, by the whole-text reader and
// the streamed one alike, small or with more members than a scan finds quickly: the
// members in the order of the text, a repeated key in its first place with its last
// value, exact numbers, and text that is no JSON refused alike (the whole-text reader
// with the library's error, the streamed one in the host's words, wherever the chunks
// end).
TEST(DocFileParse, ObjectsOfAnySizeReadAsNlohmannsReaderReadsThem) {
  const std::string large = ManyMembers(1000, true);
  const std::string texts[] = {
      R"({"b": 1, "a": 2, "b": 3})",
      R"({"b": {"x": [1, {"y": 2}]}, "a": 0.1, "b": -0.0, "c": 1e-300, "b": {}})",
      large,
      "[" + large + ", {\"inner\": " + large + "}]",
      large.substr(0, large.size() - 1),
      large + " x",
      large.substr(0, large.size() / 2) + ": 1}",
      R"({"a": 1, "a": })",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    const std::string expected = NlohmannReads(text);
    Json j;
    std::string error;
    const bool parsed = docfile::Parse(text, &j, &error);
    EXPECT_EQ(parsed ? j.dump() : error, expected);
    std::string streamedError;
    for (const size_t chunk : {size_t{0}, size_t{7}}) {
      RecordingSink sink;
      docfile::StreamParser parser(sink);
      TextSource source(text, chunk);
      const bool streamed = parser.Parse(source);
      ASSERT_EQ(streamed, parsed) << parser.Error();
      if (streamed) {
        EXPECT_EQ(parser.Root().dump(), expected);
        continue;
      }
      // The streamed reader says where, in the host's words, wherever the chunks end.
      if (streamedError.empty()) streamedError = parser.Error();
      EXPECT_EQ(parser.Error(), streamedError);
    }
  }
  Json j;
  ASSERT_TRUE(docfile::Parse(R"({"b": {"x": 1}, "a": 2, "b": 3})", &j, nullptr));
  EXPECT_EQ(j.dump(), R"({"b":3,"a":2})");
  ASSERT_TRUE(docfile::Parse(large, &j, nullptr));
  ASSERT_EQ(j.size(), 1000u);
  EXPECT_EQ(j.begin().key(), "k0");
  EXPECT_EQ(j.begin().value(), 1e-300);
  EXPECT_EQ(std::next(j.begin()).key(), "k919");
  EXPECT_EQ(j["k1"], "again");
}

// A text that is no document is placed as an editor shows it, line and column from 1,
// however its chunks fall: where it stops being JSON, or where something follows the
// document. Before, the reader gave the JSON library's own exception text.
TEST(DocFileParse, TextThatIsNotJsonIsPlacedByLineAndColumn) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"a": 1} x)", "something follows the document's end at line 1, column 10"},
      {"{\n  \"a\": 1\n}\n\n]", "something follows the document's end at line 5, column 1"},
      {"{\"a\": 1}{}", "something follows the document's end at line 1, column 9"},
      {"3 4", "something follows the document's end at line 1, column 3"},
      {R"({"a": })", "not valid JSON: line 1, column 7"},
      {"[1,\n 2,\n ]", "not valid JSON: line 3, column 2"},
      {"{\"format\": \"vexal-host-pref\n", "not valid JSON: line 1, column 28"},
      {"{\"a\": 1", "not valid JSON: line 1, column 8"},
      {"[123456789x]", "not valid JSON: line 1, column 11"},
      {"\n\n\n  [1e999]", "not valid JSON: line 4, column 8"},
  };
  for (const Case& c : cases) {
    for (const size_t chunk : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
      SCOPED_TRACE(c.text + " in chunks of " + std::to_string(chunk));
      RecordingSink sink;
      docfile::StreamParser parser(sink);
      TextSource source(c.text, chunk);
      EXPECT_FALSE(parser.Parse(source));
      EXPECT_EQ(parser.Error(), c.error);
    }
  }
}
