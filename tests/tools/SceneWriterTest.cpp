// The scene-file writer and the building generator, on their own: byte sizes against the
// layout per version, offsets, overrides, streaming against memory, generator invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "BuildingGenerator.h"
#include "SceneWriter.h"

namespace sw = scenewriter;

namespace {

// The bytes of a file that a test wrote; the file is removed.
std::vector<uint8_t> TakeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(path.c_str());
  return bytes;
}

int32_t Int32At(const std::vector<uint8_t>& b, std::size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// One record in every section, with every optional group present.
sw::Scene TinyScene(int32_t version, bool doubles) {
  sw::Scene s;
  s.header.version = version;
  s.header.realsDouble = doubles;
  s.header.text1 = "abc";
  s.header.text2 = "";
  s.shaders.push_back({"Brick", 1, 1, {0.5, 0.4, 0.3}});
  s.textures.push_back({"brick.bmp", "Textures/brick.bmp", {1, 2, 3, 4, 5}, std::nullopt});
  sw::InternalShader in;
  in.hasTexture = true;
  in.textureName = "brick.bmp";
  in.hasValues = true;
  s.internalShaders.push_back(in);
  sw::ParamBlock block;
  block.params = {sw::Param::None("C4D_A_B"), sw::Param::Number("C4D_A_C", 1), sw::Param::String("C4D_A_D", "xy"),
                  sw::Param::Numbers("C4D_A_E", 2, 0, {1, 2}), sw::Param::Texts("C4D_A_F", 1, 2, {"p", "qr"})};
  s.materials.push_back(block);
  s.classes.push_back({7, "Lamp"});
  s.stories.push_back({0, "Ground", 0, 3});
  s.layers.push_back({"Walls"});
  sw::Element placed;
  placed.id = "ID1";
  placed.placed = true;
  placed.objectName = "Chair";
  s.elements.push_back(placed);
  sw::Element unplaced;
  unplaced.id = "ID2";
  s.elements.push_back(unplaced);
  s.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}};
  s.uvws.push_back({{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}}, std::nullopt});
  s.normals.push_back({0, 0, 1});
  s.polygons.push_back({0, 0, {0, 1, 2, 3, 4}, std::nullopt});
  sw::Light light;
  light.name = "Lamp";
  light.params = block;
  s.lights.push_back(light);
  s.cameraSets.push_back({"Views"});
  s.cameras.push_back({"Cam", 1, "text", {0, 1, 2}, {3, 4, 5}, 0, 1, 45, 0, 0});
  return s;
}

// The size of TinyScene written from the layout tables by hand, field by field.
std::size_t ExpectedSize(int32_t v, bool doubles) {
  const std::size_t R = doubles ? 8 : 4;
  auto T = [](const char* s) { return 4 + std::strlen(s) + 1; };
  auto on = [](bool c, std::size_t n) { return c ? n : 0; };
  const bool modern = v >= 20200;
  const std::size_t block = 4 + (T("C4D_A_B") + 4) + (T("C4D_A_C") + 4 + R) + (T("C4D_A_D") + 4 + T("xy")) +
                            (T("C4D_A_E") + 4 + 8 + 2 * R) + (T("C4D_A_F") + 4 + 8 + T("p") + T("qr"));
  std::size_t n = 8 + 256 + 4 + T("abc") + T("") + on(v > 20012, 8) + 3 + 4 + R + 1 + on(v > 20010, 4);
  n += 6 * R + on(v > 20001, 4) + on(v > 20013, 4);
  n += T("Brick") + on(v > 20001, 8) + 3 * R;
  n += 32 + T("Textures/brick.bmp") + 4 + 5;
  n += 1 + T("brick.bmp") + 3 * R + 2 + on(v >= 20011, 2) + 1 + 13 * R;
  n += on(modern, block);
  n += on(v >= 20012, 4) + T("Lamp");
  n += 4 + T("Ground") + 2 * R;
  n += T("Walls");
  n += 12 + on(v >= 20500, T("ID1")) + 1 + T("Chair") + 3 * R + R + 2 * R + 1 + 2 * R + R + on(v > 20006, R) +
       on(v >= 20011 && v <= 20499, T("ID1")) + on(modern, 1);
  n += 12 + on(v >= 20500, T("ID2")) + 1;
  n += 5 * 3 * R + (4 + 5 * 2 * R) + 3 * R + (12 + 5 * 4);
  n += on(modern, 4) + 4 + T("Lamp") + on(modern, 4) + on(v >= 20002 && v <= 20199, 8) + (modern ? 9 * R : 8) + 4 +
       R + on(v > 20001, 7 * R) + (modern ? block : 4);
  n += on(modern, T("Views"));
  n += T("Cam") + (modern ? 4 + T("text") + 6 * R : 8) + R + on(modern, R + 4);
  return n + (modern ? 60 : 52);
}

}  // namespace

// Every version condition of the layout, for both real sizes: the bytes add up, the
// trailer is the last 52 or 60 bytes and holds the counts of the records written.
TEST(SceneWriter, SizeFollowsTheLayoutOfEveryVersion) {
  for (int32_t v : {20000, 20001, 20002, 20005, 20006, 20007, 20010, 20011, 20012, 20013, 20100, 20199, 20200,
                    20499, 20500}) {
    for (bool doubles : {false, true}) {
      SCOPED_TRACE(testing::Message() << "version " << v << (doubles ? " doubles" : " floats"));
      sw::Offsets off;
      const auto bytes = sw::Serialise(TinyScene(v, doubles), &off);
      ASSERT_EQ(bytes.size(), ExpectedSize(v, doubles));
      const bool modern = v >= 20200;
      const std::size_t trailer = bytes.size() - (modern ? 60 : 52);
      EXPECT_EQ(off.At("trailer"), trailer);
      EXPECT_EQ(off.At("trailer.Shader"), trailer);
      EXPECT_EQ(off.Has("trailer.Shader C4D"), modern);
      EXPECT_EQ(off.Has("trailer.CameraSet"), modern);
      const std::vector<int32_t> counts =
          modern ? std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 2, 5, 1, 1, 1, 1, 1, 1}
                 : std::vector<int32_t>{1, 1, 1, 1, 1, 1, 2, 5, 1, 1, 1, 1, 1};
      for (std::size_t c = 0; c < counts.size(); ++c) EXPECT_EQ(Int32At(bytes, trailer + 4 * c), counts[c]) << c;
      EXPECT_EQ(Int32At(bytes, off.At("header.version")), v);
      EXPECT_EQ(off.Has("header.versionText"), v > 20012);
    }
  }
}

// Offsets name the field they claim; overrides change only the field they name.
TEST(SceneWriter, OffsetsAndOverridesHitTheirField) {
  sw::Scene s = TinyScene(sw::kVersion250, true);
  sw::Offsets off;
  const auto plain = sw::Serialise(s, &off);
  EXPECT_EQ(Int32At(plain, off.At("polygons[0].count")), 5);
  EXPECT_EQ(Int32At(plain, off.At("polygons[0].points[4]")), 4);
  EXPECT_EQ(Int32At(plain, off.At("uvws[0].count")), 5);
  EXPECT_EQ(Int32At(plain, off.At("textures[0].size")), 5);
  EXPECT_EQ(plain[off.At("textures[0].data")], 1);
  EXPECT_EQ(plain[off.At("elements[0].placed")], 1);
  EXPECT_EQ(Int32At(plain, off.At("lights[0].params")), 5);
  EXPECT_EQ(Int32At(plain, off.At("materials[0].params[3].rows")), 2);
  EXPECT_EQ(Int32At(plain, off.At("classes[0].name")), 5);   // "Lamp" and its NUL
  EXPECT_EQ(std::memcmp(&plain[off.At("header.versionText")], "2.50\0\0\0\0", 8), 0);
  EXPECT_EQ(off.At("points"), off.At("points[0]"));
  EXPECT_EQ(off.At("end"), plain.size());

  s.trailer.Set(sw::Count::Polygon, 99);
  s.polygons[0].count = 1000;
  s.layers[0].name = sw::Text::WithLength("Walls", 5000);
  s.trailer.after = {0xAB};
  const auto hostile = sw::Serialise(s);
  ASSERT_EQ(hostile.size(), plain.size() + 1);
  EXPECT_EQ(Int32At(hostile, off.At("trailer.Polygon")), 99);
  EXPECT_EQ(Int32At(hostile, off.At("polygons[0].count")), 1000);
  EXPECT_EQ(Int32At(hostile, off.At("layers[0].name")), 5000);
  EXPECT_EQ(hostile.back(), 0xAB);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) differing += plain[i] != hostile[i];
  EXPECT_EQ(differing, 1u + 2u + 2u);   // 1 -> 99, 5 -> 1000, 6 -> 5000
}

TEST(SceneWriter, RefusesRecordsOutOfSectionOrder) {
  sw::Writer w;
  w.Begin({}, {});
  const int32_t idx[3] = {0, 1, 2};
  w.Polygon(0, 0, idx, 3);
  w.Add(sw::Shader{"late", 0, 0, {}});
  EXPECT_FALSE(w.ok());
  EXPECT_FALSE(w.Finish());

  sw::Writer twice;
  twice.Begin({}, {});
  EXPECT_TRUE(twice.Finish());
  EXPECT_FALSE(twice.Finish());
}

// The generator's stream through the file buffer gives the bytes of its description.
TEST(BuildingGenerator, FileStreamEqualsDescription) {
  sw::BuildingOptions o;
  o.polygons = 30000;   // several buffer flushes
  o.seed = 7;
  const sw::BuildingGenerator g(o);
  const std::string path = testing::TempDir() + "generated.VEXAL";
  std::string error;
  ASSERT_TRUE(g.WriteFile(path, &error)) << error;
  const std::vector<uint8_t> file = TakeFile(path);
  EXPECT_EQ(file, sw::Serialise(g.Describe()));
  EXPECT_EQ(sw::Serialise(sw::BuildingGenerator(o).Describe()), file);
  o.seed = 8;
  EXPECT_NE(sw::Serialise(sw::BuildingGenerator(o).Describe()), file);
}

// Whatever the size and version: indices name records, every UVW entry has the corner
// count of its polygon, the count stays within the target, and the shapes are mixed.
TEST(BuildingGenerator, ScenesHoldTogetherAtEverySize) {
  for (int64_t target : {10, 400, 6000}) {
    for (int32_t v : {sw::kVersion210, sw::kVersion212, sw::kVersion220, sw::kVersion250}) {
      SCOPED_TRACE(testing::Message() << "target " << target << " version " << v);
      sw::BuildingOptions o;
      o.polygons = target;
      o.version = v;
      const sw::Scene s = sw::BuildingGenerator(o).Describe();
      ASSERT_FALSE(s.polygons.empty());
      ASSERT_EQ(s.uvws.size(), s.polygons.size());
      ASSERT_EQ(s.normals.size(), s.polygons.size());
      EXPECT_LE(int64_t(s.polygons.size()), target);
      if (target >= 400) {
        EXPECT_GE(int64_t(s.polygons.size()), target * 8 / 10);
      }
      std::set<std::size_t> corners;
      for (std::size_t i = 0; i < s.polygons.size(); ++i) {
        const sw::Polygon& p = s.polygons[i];
        ASSERT_EQ(s.uvws[i].corners.size(), p.points.size());
        ASSERT_LT(std::size_t(p.shader), s.shaders.size());
        ASSERT_LT(std::size_t(p.element), s.elements.size());
        for (int32_t k : p.points) ASSERT_LT(std::size_t(k), s.points.size());
        corners.insert(p.points.size());
      }
      if (target >= 400) {
        EXPECT_EQ(corners, (std::set<std::size_t>{3, 4, 5, 6, 8}));
      }
      for (const sw::Element& e : s.elements) {
        EXPECT_LT(std::size_t(e.layer), s.layers.size());
        EXPECT_LT(std::size_t(e.cls), s.classes.size());
        EXPECT_LT(std::size_t(e.story), s.stories.size());
      }
      for (const sw::Light& l : s.lights) {
        EXPECT_LT(l.element, int32_t(s.elements.size()));
        for (int32_t k : {l.positionPoint, l.colourPoint, l.targetPoint}) EXPECT_LT(std::size_t(k), s.points.size());
      }
      for (const sw::Camera& c : s.cameras) {
        EXPECT_LT(std::size_t(c.positionPoint), s.points.size());
        EXPECT_LT(c.cameraSet, int32_t(s.cameraSets.size()));
      }
    }
  }
}

// The PLY holds the scene file's geometry for general importers: every point, every
// polygon's corners in order and its normal, as floats and int32, and nothing after; also
// when every polygon has points of its own and the building is one of several.
TEST(BuildingGenerator, PlyHoldsTheSceneGeometry) {
  for (int64_t target : {10, 6000, 6001}) {
    SCOPED_TRACE(testing::Message() << "target " << target);
    sw::BuildingOptions o;
    o.polygons = target;
    o.version = target == 10 ? sw::kVersion210 : sw::kVersion250;   // old layouts add light points
    o.ownCorners = o.instances = target == 6001;
    o.buildings = target == 6001 ? 2 : 1;
    const sw::BuildingGenerator g(o);
    const sw::Scene s = g.Describe();
    const std::string path = testing::TempDir() + "generated.ply";
    std::string error;
    ASSERT_TRUE(g.WritePly(path, &error)) << error;
    const std::vector<uint8_t> file = TakeFile(path);

    const std::string text(file.begin(), file.end());
    const std::string end = "end_header\n";
    const std::size_t body = text.find(end);
    ASSERT_NE(body, std::string::npos);
    const std::string header = text.substr(0, body);
    EXPECT_EQ(header.rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
    EXPECT_NE(header.find("element vertex " + std::to_string(s.points.size()) + "\n"), std::string::npos);
    EXPECT_NE(header.find("element face " + std::to_string(s.polygons.size()) + "\n"), std::string::npos);
    EXPECT_NE(header.find("property list uchar int vertex_indices\n"), std::string::npos);

    std::size_t at = body + end.size();
    auto floatAt = [&](std::size_t pos) {
      float f;
      std::memcpy(&f, file.data() + pos, 4);
      return f;
    };
    ASSERT_GE(file.size(), at + 12 * s.points.size());
    for (const sw::Vec3& p : s.points) {
      for (int a = 0; a < 3; ++a) ASSERT_EQ(floatAt(at + 4 * a), float(p[a]));
      at += 12;
    }
    for (std::size_t i = 0; i < s.polygons.size(); ++i) {
      const std::vector<int32_t>& corners = s.polygons[i].points;
      ASSERT_LT(at, file.size());
      ASSERT_EQ(file[at], corners.size());
      ++at;
      ASSERT_GE(file.size(), at + 4 * corners.size() + 12);
      for (int32_t k : corners) {
        ASSERT_EQ(Int32At(file, at), k);
        at += 4;
      }
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(floatAt(at + 4 * a), s.normals[i][a], 1e-6);
      at += 12;
    }
    EXPECT_EQ(at, file.size());
  }
}

namespace {

// Where the segment from `a` to `b` crosses a planar convex polygon of the scene, if it does.
bool Crosses(const sw::Scene& s, const sw::Polygon& p, const sw::Vec3& a, const sw::Vec3& b) {
  auto sub = [](const sw::Vec3& x, const sw::Vec3& y) { return sw::Vec3{x[0] - y[0], x[1] - y[1], x[2] - y[2]}; };
  auto dot = [](const sw::Vec3& x, const sw::Vec3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  auto cross = [](const sw::Vec3& x, const sw::Vec3& y) {
    return sw::Vec3{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  };
  const std::size_t n = p.points.size();
  const sw::Vec3& o = s.points[std::size_t(p.points[0])];
  const sw::Vec3 normal = cross(sub(s.points[std::size_t(p.points[1])], o), sub(s.points[std::size_t(p.points[2])], o));
  const double da = dot(sub(a, o), normal), db = dot(sub(b, o), normal);
  if ((da > 0) == (db > 0) || da == db) return false;
  const double t = da / (da - db);
  const sw::Vec3 hit = {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
  int sign = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const sw::Vec3& from = s.points[std::size_t(p.points[k])];
    const sw::Vec3& to = s.points[std::size_t(p.points[(k + 1) % n])];
    const double side = dot(cross(sub(to, from), sub(hit, from)), normal);
    if (side == 0) continue;
    const int now = side > 0 ? 1 : -1;
    if (sign != 0 && now != sign) return false;
    sign = now;
  }
  return true;
}

struct Box3 {
  sw::Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  sw::Vec3 Centre() const { return {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2}; }
};

}  // namespace

// The openings as an exporter writes them, in every layout: each window is an oak frame
// and a glass pane and each door a frame and a leaf, separate elements of the opening's
// class on the Openings layer; the wall leaves the opening's hole, so a line through a
// window meets its glass and no wall, and a line through a doorway, at the knee and at the
// eye, meets no wall nor door: the leaf stands open. One door on the ground floor leads
// from outside the building in. No point is left over where a hole was cut.
TEST(BuildingGenerator, OpeningsAreCutThroughTheWallsAndFilled) {
  struct Case {
    int32_t version;
    int64_t polygons;
    int32_t stories;
  };
  const Case cases[] = {
      {sw::kVersion210, 250, 1}, {sw::kVersion220, 750, 2}, {sw::kVersion250, 450, 1}, {sw::kVersion250, 20000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.polygons << " polygons");
    sw::BuildingOptions o;
    o.version = c.version;
    o.polygons = c.polygons;
    o.stories = c.stories;
    const sw::Scene s = sw::BuildingGenerator(o).Describe();
    auto className = [&](const sw::Element& e) { return s.classes[std::size_t(e.cls)].name.value; };
    std::vector<Box3> boxes(s.elements.size());
    std::vector<std::set<std::string>> shaders(s.elements.size());
    std::vector<bool> used(s.points.size());
    for (const sw::Polygon& p : s.polygons) {
      shaders[std::size_t(p.element)].insert(s.shaders[std::size_t(p.shader)].name.value);
      for (int32_t k : p.points) {
        used[std::size_t(k)] = true;
        Box3& b = boxes[std::size_t(p.element)];
        for (int a = 0; a < 3; ++a) {
          b.lo[a] = std::min(b.lo[a], s.points[std::size_t(k)][a]);
          b.hi[a] = std::max(b.hi[a], s.points[std::size_t(k)][a]);
        }
      }
    }
    if (c.version >= sw::kVersion220) {  // before, lights and cameras add points of their own
      EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    }
    // A line through the opening across its wall: the thin horizontal axis of its frame.
    auto crossed = [&](const Box3& frame, double height, double reach, auto&& counts) {
      const int across = frame.hi[0] - frame.lo[0] < frame.hi[2] - frame.lo[2] ? 0 : 2;
      sw::Vec3 a = frame.Centre(), b = a;
      a[1] = b[1] = height;
      a[across] -= reach;
      b[across] += reach;
      std::set<std::size_t> hit;
      for (const sw::Polygon& p : s.polygons)
        if (counts(std::size_t(p.element)) && Crosses(s, p, a, b)) hit.insert(std::size_t(p.element));
      return hit;
    };
    auto is = [&](const char* name) { return [&, name](std::size_t e) { return className(s.elements[e]) == name; }; };
    Box3 building;  // the exterior walls'
    for (std::size_t e = 0; e < s.elements.size(); ++e)
      if (s.layers[std::size_t(s.elements[e].layer)].name.value == "Walls - Exterior")
        for (int a = 0; a < 3; ++a) {
          building.lo[a] = std::min(building.lo[a], boxes[e].lo[a]);
          building.hi[a] = std::max(building.hi[a], boxes[e].hi[a]);
        }
    int windows = 0, doors = 0, entrances = 0;
    for (std::size_t e = 0; e + 1 < s.elements.size(); ++e) {
      const sw::Element& frame = s.elements[e];
      const std::string cls = className(frame);
      if (cls != "Window" && cls != "Door") continue;
      const sw::Element& fill = s.elements[e + 1];
      ASSERT_EQ(className(fill), cls) << "a frame and its fill";
      EXPECT_EQ(s.layers[std::size_t(frame.layer)].name.value, "Openings");
      EXPECT_EQ(s.layers[std::size_t(fill.layer)].name.value, "Openings");
      EXPECT_EQ(shaders[e], (std::set<std::string>{"Wood - Oak"}));
      const Box3& box = boxes[e];
      if (cls == "Window") {
        ++windows;
        EXPECT_EQ(shaders[e + 1], (std::set<std::string>{"Glass"}));
        const std::set<std::size_t> hit =
            crossed(box, box.Centre()[1], 1.0, [&](std::size_t k) { return is("Wall")(k) || k == e + 1; });
        EXPECT_EQ(hit, (std::set<std::size_t>{e + 1})) << "window element " << e;
      } else {
        ++doors;
        EXPECT_EQ(shaders[e + 1], (std::set<std::string>{"Wood - Oak"}));
        const double floor = box.lo[1];
        for (double height : {0.48, 1.6}) {
          const std::set<std::size_t> hit =
              crossed(box, floor + height, 1.5, [&](std::size_t k) { return is("Wall")(k) || is("Door")(k); });
          EXPECT_TRUE(hit.empty()) << "door element " << e << " at " << height << " m";
        }
        const sw::Vec3 centre = box.Centre();
        const bool onOutside = centre[2] < building.lo[2] + 0.3 || centre[2] > building.hi[2] - 0.3 ||
                               centre[0] < building.lo[0] + 0.3 || centre[0] > building.hi[0] - 0.3;
        entrances += onOutside && s.elements[e].story == 0;
      }
      ++e;
    }
    EXPECT_GE(windows, 2 * c.stories);
    EXPECT_GE(doors, c.stories + 1);
    EXPECT_GE(entrances, 1);
  }
}
