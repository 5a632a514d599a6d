// The host answers memory that runs out as its calls promise: every allocation of a
// node, tag, material, shader, layer or document, every copy of a node and every
// modelling command runs with the n-th allocation throwing, for every n up to its last.
// No exception leaves the host; the call answers null or false, and a copy or a command
// that fails (the weld aside, which works in place) leaves the object as it was.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "ThrowingAllocation.h"
#include "host/HostModeling.h"
#include "host/HostObjects.h"
#include "host/HostTest.h"

namespace {

struct NodeDeleter {
  void operator()(HostNode* n) const { HostNodeFree(n); }
};
using NodePtr = std::unique_ptr<HostNode, NodeDeleter>;

// Frees what an allocation made; whether it made anything.
bool Made(HostNode* node) {
  NodePtr owned(node);
  return node != nullptr;
}

// Two quads that disagree on their shared edge, two coplanar triangles that make a
// quad, one point twice; UVW, phong and texture tags, and a child.
NodePtr MakeObject() {
  NodePtr object(HostPolygonObjectAlloc(0, 0));
  auto* poly = static_cast<HostPolygonObject*>(object.get());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) poly->points.push_back(HostVector{double(x), double(y), 0.0});
  poly->points.push_back(HostVector{2.0, 2.0, 0.0});
  poly->polygons = {{0, 1, 4, 3}, {1, 4, 5, 2}, {3, 4, 7, 7}, {4, 9, 7, 7}};
  HostNodeSetName(poly, HostStringFromCString("walls", 0));
  auto* uvw = static_cast<HostUvwTag*>(HostObjectMakeTag(poly, HOST_TAG_UVW, nullptr));
  for (size_t i = 0; i < poly->polygons.size(); ++i) {
    const double p = double(i);
    uvw->entries.push_back(HostUvwStruct{{p, 0, 0}, {p, 1, 0}, {p, 2, 0}, {p, 3, 0}});
  }
  HostObjectSetPhong(poly, true, true, 0.5);
  HostObjectMakeTag(poly, HOST_TAG_TEXTURE, HostObjectGetLastTag(poly));
  // The child, a polygon object of its own, is what a copy takes over the object.
  HostPolygonObject* child = HostPolygonObjectAlloc(3, 1);
  HostNodeSetName(child, HostStringFromCString("copied", 0));
  HostObjectSetPhong(child, true, false, 0.0);
  HostNodeInsertUnder(poly, child);
  return object;
}

// What a copy or a command may change: name, points, polygons, tags and their entries.
std::string Describe(const HostNode* node) {
  std::ostringstream out;
  out << node->name.Utf8() << "|";
  auto* poly = dynamic_cast<const HostPolygonObject*>(node);
  if (!poly) return out.str();
  for (const HostVector& p : poly->points) out << p.x << "," << p.y << "," << p.z << " ";
  out << "|";
  for (const HostCPolygon& p : poly->polygons) out << p.a << "," << p.b << "," << p.c << "," << p.d << " ";
  for (const HostTag* tag = poly->firstTag; tag; tag = HostTagGetNext(tag)) {
    out << "|" << tag->Type() << ":";
    if (auto* uvw = dynamic_cast<const HostUvwTag*>(tag))
      for (const HostUvwStruct& e : uvw->entries) out << e.a.x << "," << e.a.y << "," << e.b.y << "," << e.d.y << " ";
    if (auto* normals = dynamic_cast<const HostNormalTag*>(tag)) out << normals->entries.size();
  }
  return out.str();
}

bool RunCommand(int32_t command, HostNode* object) {
  std::unique_ptr<HostModelingRecord, void (*)(HostModelingRecord*)> record(HostModelingRecordAlloc(),
                                                                            HostModelingRecordFree);
  if (!record) return false;
  record->object = static_cast<HostObject*>(object);
  return HostRunModelingCommand(command, record.get());
}

struct Case {
  const char* name;
  std::function<bool(HostNode* object)> call;
  bool keepsObject;  // a failed call leaves the object as it was
};

TEST(HostThrowingAllocationTest, EveryHostCallAnswersAnAllocationThatThrowsWithItsFailure) {
  HostTestReset();
  const Case cases[] = {
      {"node", [](HostNode*) { return Made(HostNodeAlloc(HOST_OBJECT_NULL)); }, true},
      {"object", [](HostNode*) { return Made(HostObjectAlloc(HOST_OBJECT_LIGHT)); }, true},
      {"polygon object", [](HostNode*) { return Made(HostPolygonObjectAlloc(100, 50)); }, true},
      {"tag", [](HostNode*) { return Made(HostTagAlloc(HOST_TAG_PHONG)); }, true},
      {"UVW tag", [](HostNode*) { return Made(HostUvwTagAlloc(1000)); }, true},
      {"texture tag", [](HostNode*) { return Made(HostTextureTagAlloc()); }, true},
      {"material", [](HostNode*) { return Made(HostMaterialAlloc(HOST_MATERIAL_STANDARD)); }, true},
      {"shader", [](HostNode*) { return Made(HostShaderAlloc(HOST_SHADER_LAYER)); }, true},
      {"layer", [](HostNode*) { return Made(HostLayerAlloc()); }, true},
      {"document", [](HostNode*) { return Made(HostDocumentAlloc()); }, true},
      {"clone", [](HostNode* object) { return Made(HostNodeClone(object, 0)); }, true},
      {"copy onto", [](HostNode* object) { return HostNodeCopyTo(HostNodeGetFirstChild(object), object, 0); }, true},
      {"optimise", [](HostNode* object) { return RunCommand(HOST_COMMAND_OPTIMIZE, object); }, false},
      {"untriangulate", [](HostNode* object) { return RunCommand(HOST_COMMAND_UNTRIANGULATE, object); }, true},
      {"align normals", [](HostNode* object) { return RunCommand(HOST_COMMAND_ALIGN_NORMALS, object); }, true},
      {"phong normals", [](HostNode* object) { return RunCommand(HOST_COMMAND_PHONG_NORMALS, object); }, true},
  };
  for (const Case& c : cases) {
    int64_t failures = 0;
    for (int64_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << c.name << ", allocation " << n << " throwing");
      NodePtr object = MakeObject();
      const std::string before = Describe(object.get());
      ArmThrowingAllocation(n);
      bool ok = false;
      bool escaped = false;
      try {
        ok = c.call(object.get());
      } catch (const std::bad_alloc&) {
        escaped = true;
      }
      const int64_t allocations = DisarmThrowingAllocation();
      ASSERT_FALSE(escaped);
      if (allocations < n) {  // past the call's last allocation
        EXPECT_TRUE(ok);
        if (c.keepsObject && n == 1) {
          EXPECT_EQ(Describe(object.get()), before) << "a call that allocates nothing changed the object";
        }
        break;
      }
      EXPECT_FALSE(ok);
      if (c.keepsObject) {
        EXPECT_EQ(Describe(object.get()), before);
      }
      ++failures;
    }
    EXPECT_GT(failures, 0) << c.name;
  }
}

}  // namespace
