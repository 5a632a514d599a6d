// Turns the scene and its index tables into the object tree below the import's
// root: group Nulls by material, story and class, polygon objects named after
// their group path, and the objects and instances of the chosen instance groups.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VEXAL_import_c4d_BuildContext.h"
#include "VEXAL_import_c4d_BuildingFacts.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Polygon.h"
#include "host/HostData.h"
#include "host/HostString.h"

class HostObject;
class Attrib;
class Memory;
class Light;
struct SceneModel;

// Expects the context's index tables built for the current options
// (Memory::BuildHierarchyTables) and, with instances, the instance groups. Keeps the
// driver's context, whose passes and origins change while the hierarchy lives.
class Hierarchy {
 public:
  explicit Hierarchy(const BuildContext* context);
  ~Hierarchy();
  Hierarchy(const Hierarchy&) = delete;
  Hierarchy& operator=(const Hierarchy&) = delete;

  // Each returns 0 or a result code.
  int32_t BuildHierarchy();
  int32_t CreateObjects();
  int32_t OptimiseHierarchy(HostObject* root, const int32_t* count);
  // Gives the bases of the groups chosen "no update" in an update their UpdateTag. The
  // driver calls it once the clean-up, optimise and sort passes are done: while an
  // update builds and cleans, only what was protected before it began is left alone,
  // and a group chosen in this run is built and cleaned as in a fresh import.
  int32_t ProtectChosenBases();

  // The records the grouping levels looked at since construction: it follows the
  // combinations of story, class, layer and material that occur in the file.
  int64_t VisitedGroups() const { return visitedGroups_; }

 private:
  // The grouping levels below the current one, in the order they nest.
  enum class Level { Story, Class, Layer, Element, None };
  struct Buckets;   // elements per filter combination, built on first use
  struct Bucket;

  // Where a grouping level walks: the parent its Nulls and objects go under, the name it
  // hands down and the filters of the levels above (-1 = any). Material -1 walks the
  // plain levels. A material walks the levels below that material's Null: they always
  // make Nulls, leave a parent protected from update alone and end a leaf object's name
  // with the material's name.
  struct LevelScope {
    HostObject* parent = nullptr;
    HostString parentName;
    bool createNulls = false;
    int32_t material = -1;
    int32_t story = -1, cls = -1, layer = -1;
    // The story and class a Null above already says (BuildingFacts): -1 where none does.
    BuildingFacts said = {};
  };
  // What an object made in the scope says of itself: the scope's story and class, unless
  // a Null above says them.
  static BuildingFacts Unsaid(const LevelScope& scope);
  // An element's own facts, less what the scope's Nulls say.
  BuildingFacts ElementFacts(int32_t element, const BuildingFacts& said) const;

  // The level walker: every record of `level` that holds polygons under the scope, each
  // a leaf object or the scope of the next enabled level; Level::None gathers all.
  int32_t GroupByLevel(Level level, const LevelScope& scope);
  int32_t GroupRecord(Level level, Level next, int32_t record, const LevelScope& scope);
  int32_t GroupByElement(const LevelScope& scope);
  int32_t BuildFlat();
  int32_t GroupByMaterial(HostObject* root);
  int32_t BuildWholeMaterial(HostObject* parent, int32_t material);

  // Each object made is marked with `facts`.
  int32_t CreateMesh(HostString name, HostString layerName, HostObject* parent, int32_t cornerCount,
                     int32_t polygonCount, int32_t element, int32_t material, bool isBase,
                     const BuildingFacts& facts = {});
  HostString JoinGroupName(HostString parentName, HostString name) const;
  // Everything of one element of a chosen group: its group's Null, its object or
  // objects, their placement, its lights and, for a base chosen "no update", its
  // UpdateTag (in an update, through ProtectChosenBases).
  int32_t CreateElementObject(HostObject* container, int32_t group, int32_t position, bool isBase);
  // Places the element's object when `place` (no mirroring; instances mirror) and gives
  // it the element's lights, in the element's frame.
  int32_t FinishElementObject(HostObject* object, int32_t element, bool isBase, const HostString& name, bool place);
  int32_t CreateInstances(HostObject* basesContainer, HostObject* instancesContainer, int32_t group);
  void SetElementMatrix(HostObject* object, int32_t element, bool mirrorAllowed);
  void ApplyOriginShift(HostObject* object);

  Level NextLevel(Level after) const;
  // 0 with *out null when no element matches; 10005 when the index cannot be built.
  int32_t FindBucket(int32_t story, int32_t cls, int32_t layer, int32_t material, const Bucket** out);
  // The records of `level` (story, class or layer; its filter passed as -1) that gather
  // polygons under the other filters, ascending; *out null when none. 10005 as above.
  int32_t FindChildren(Level level, int32_t story, int32_t cls, int32_t layer, int32_t material,
                       const std::vector<int32_t>** out);
  int32_t BuildBuckets(int mask);
  // Fills the gathered list with `count` polygon indices; *corners receives their corners.
  int32_t GatherPolygons(const int32_t* polygons, int32_t count, int32_t* corners);
  int32_t GatherBucket(const Bucket* bucket, int32_t* corners);
  // A leaf of the story, class or layer level: gathers the bucket and, when it holds
  // polygons, builds the object under `parent`, or under its Null `nullName` when given
  // (marked with `nullFacts`); the objects are marked with `facts`.
  int32_t BuildLeaf(const Bucket* bucket, const HostString& name, const HostString& layerName, HostObject* parent,
                    const HostString* nullName, int32_t material, const BuildingFacts& nullFacts,
                    const BuildingFacts& facts);
  HostString LayerName(int32_t layer) const;
  HostObject* ContainerNull(int32_t nameId, int32_t* result);

  const BuildContext& context_;
  const SceneModel* scene_;
  const ImportOptions* options_;
  Attrib* attrib_;
  Memory* memory_;
  Light* light_;

  std::unique_ptr<Polygon> polygon_;
  std::unique_ptr<Buckets> buckets_;
  std::vector<HostValue> chosenBases_;  // weak links: bases to protect when the run is done
  int64_t visitedGroups_ = 0;
};
