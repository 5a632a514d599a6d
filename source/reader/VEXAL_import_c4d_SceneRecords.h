// The scene model: what the reader (Loader) leaves of one scene file, one record type
// per section and the header and counts. Lengths are already scaled and angles in
// radians when a record is stored. Builders receive it const and may trust it: every
// count is the number of records stored, every index names a record of its table.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "VEXAL_import_c4d_MaterialRecord.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostString.h"

struct ShaderRecord {
  HostString name;
  double red = 0, green = 0, blue = 0;
  int32_t polygonCounter = 0;
  int32_t cornerCounter = 0;
  int32_t value = 0;  // as stored (version codes above 20001 only); no builder reads it
  int32_t kind = 0;   // 0 to 3, stored and counted per kind; no builder reads it
};

struct TextureRecord {
  HostString name;       // from the 32-byte field
  HostString path;
  HostString filePart;   // the path as text
  HostString baseName;   // file name without suffix, e.g. "brick"
  uint32_t dataSize = 0;
};

struct ShaderInternalRecord {
  bool hasTexture = false;
  HostString textureName;
  double angle = 0;   // radians, sign inverted
  double tileWidth = 0, tileHeight = 0;
  bool flags[4] = {false, false, false, false};   // the last two false before 2.11
  bool hasValues = false;
  double values[13] = {};   // channel values c1 .. c13, in file order
};

// What the material scan finds in a material's parameter block; one zeroed record
// per material, filled when the materials are built.
struct MaterialTextureRecord {
  int32_t versionMain = 0;
  int32_t versionSub = 0;
  double horizontalSize = 0, verticalSize = 0, depthSize = 0;
  double angle = 0;   // radians
  bool keepProportion = false;
  bool randomOrigin = false;
  bool grass = false;
  bool takenFromFiles = false;
  bool sizeDataComplete = false;
};

struct ClassRecord {
  int32_t classType = 0;   // -1 before 2.12
  HostString name;
  int32_t polygonCounter = 0;
  int32_t cornerCounter = 0;
};

struct StoryRecord {
  int32_t value = 0;
  HostString name;
  double reservedReals[2] = {0, 0};   // carried without meaning; stored as read, not scaled
  int32_t polygonCounter = 0;
  int32_t cornerCounter = 0;
};

struct LayerRecord {
  HostString name;
  int32_t polygonCounter = 0;
  int32_t cornerCounter = 0;
};

struct ElementRecord {
  int32_t polygonCounter = 0;
  int32_t cornerCounter = 0;
  mutable int32_t instanceGroup = -1;   // a builder's note (SceneModel::NoteInstanceGroup)
  int32_t layerIndex = 0;
  int32_t classIndex = 0;
  int32_t storyIndex = 0;
  HostString elementId;
  bool classFlag = false;
  bool placed = false;
  bool reservedElementFlag = false;   // from 2.20, true before; carried without meaning
  bool hasLights = false;
  HostString objectName;
  double x = 0, y = 0, z = 0;
  double angle = 0;   // radians
  double refSizeX = 0, refSizeY = 0, refSizeZ = 0;
  bool mirrored = false;
  double placedSizeX = 0, placedSizeY = 0, placedSizeZ = 0;
};

// One texture coordinate, scaled and with v turned as the host wants it.
struct UvwCorner {
  double u, v;
};

// The w of every coordinate is 0, so it is not stored: two million records are 64 MB
// smaller than as host vectors, and Corner gives the same vector back.
struct UvwRecord {
  int32_t cornerCount;   // 3 or 4
  UvwCorner corners[4];
  HostVector Corner(int32_t i) const { return HostVector{corners[i].u, corners[i].v, 0.0}; }
};

struct PolygonRecord {
  int32_t shaderIndex;
  int32_t elementIndex;
  int32_t cornerCount;   // 3 or 4
  int32_t points[4];     // the fourth is meaningless for 3 corners
};

// Light types as the builders know them (the file's codes are mapped on reading).
enum SceneLightType : int32_t { LIGHT_TYPE_OMNI = 0, LIGHT_TYPE_SPOT = 1, LIGHT_TYPE_PARALLEL = 4 };

struct LightRecord {
  int32_t elementIndex = -1;
  HostString name;
  double x = 0, y = 0, z = 0;
  double targetX = 0, targetY = 0, targetZ = 0;
  int32_t lightType = 0;
  int32_t shadowType = 0;
  double red = 0, green = 0, blue = 0;
  double brightness = 0;
  double spotLength = 0;
  double innerAngle = 0, outerAngle = 0;   // radians
  double reservedLightValue = 0;   // between the angles and the distances; no builder reads it
  double innerDistance = 0, outerDistance = 0;
  double falloff = 0;
  MaterialRecord params{};   // only validCount, paramCount and params are used
  int32_t nameNumber = -1;
  mutable int32_t instanceGroup = -1;   // a builder's note (SceneModel::NoteInstanceGroup)
};

struct CameraRecord {
  HostString name;
  double x = 0, y = 0, z = 0;
  double targetX = 0, targetY = 0, targetZ = 0;
  double fieldOfView = 0;   // radians
  double roll = 0;          // radians
  int32_t nameNumber = -1;
  HostString cameraText;
  int32_t cameraSetIndex = -1;
};

// A table of records in one zero-filled framework allocation, so that a failed
// allocation is a result code rather than an exception. Every slot up to the
// capacity holds a constructed record. Records that are trivially copyable must start
// all zero (every default above is 0), so that the zeroed block needs no constructor
// pass over hundreds of megabytes.
template <class T>
class RecordTable {
 public:
  RecordTable() = default;
  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;
  ~RecordTable() { Free(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](int32_t i) { return data_[i]; }
  const T& operator[](int32_t i) const { return data_[i]; }
  int32_t capacity() const { return capacity_; }

  // Replaces the table by `n` fresh records; false when the memory cannot be had.
  bool Allocate(int32_t n) {
    Free();
    return n <= 0 || Grow(n, 0);
  }

  // Moves the first `used` records into a table of `n` records.
  bool Grow(int32_t n, int32_t used) {
    auto* fresh = static_cast<T*>(KernelAlloc(static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T))));
    if (!fresh) return false;
    if constexpr (std::is_trivially_copyable_v<T>) {
      // Plain records start all zero, so the zero-filled block already holds fresh ones.
      if (used > 0) std::memcpy(static_cast<void*>(fresh), data_, static_cast<size_t>(used) * sizeof(T));
    } else {
      for (int32_t i = 0; i < n; ++i) {
        if (i < used)
          new (&fresh[i]) T(std::move(data_[i]));
        else
          new (&fresh[i]) T();
      }
    }
    T* old = data_;
    int32_t oldCapacity = capacity_;
    data_ = fresh;
    capacity_ = n;
    Destroy(old, oldCapacity);
    return true;
  }

  void Free() {
    Destroy(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
  }

 private:
  static void Destroy(T* data, int32_t n) {
    if (!data) return;
    if constexpr (!std::is_trivially_destructible_v<T>)
      for (int32_t i = 0; i < n; ++i) data[i].~T();
    KernelFree(data);
  }

  T* data_ = nullptr;
  int32_t capacity_ = 0;
};

// Scene file version codes.
enum SceneVersion : int32_t {
  SCENE_VERSION_200 = 20000,
  SCENE_VERSION_201 = 20001,
  SCENE_VERSION_205 = 20005,
  SCENE_VERSION_206 = 20006,
  SCENE_VERSION_210 = 20010,
  SCENE_VERSION_211 = 20011,
  SCENE_VERSION_212 = 20012,
  SCENE_VERSION_213 = 20013,
  SCENE_VERSION_220 = 20200,
  SCENE_VERSION_250 = 20500,
};

// Positions of the counts in trailerCounts, in trailer order.
enum TrailerCount : int32_t {
  COUNT_SHADER,
  COUNT_TEXTURE,
  COUNT_SHADER_INTERNAL,
  COUNT_SHADER_C4D,
  COUNT_CLASS,
  COUNT_STORY,
  COUNT_LAYER,
  COUNT_ELEMENT,
  COUNT_POINT,
  COUNT_UVW,
  COUNT_NORMAL,
  COUNT_POLYGON,
  COUNT_LIGHT,
  COUNT_CAMERASET,
  COUNT_CAMERA,
  TRAILER_COUNTS
};

// The names the listing gives the counts ("Shader", "Shader Internal", ...).
extern const char* const kTrailerCountNames[TRAILER_COUNTS];

// The scene model of one import. The reader fills it; everything else reads it const,
// except for the builders' notes at the end, each written through one function.
struct SceneModel {
  SceneModel();
  ~SceneModel();
  SceneModel(const SceneModel&) = delete;
  SceneModel& operator=(const SceneModel&) = delete;

  // --- header --------------------------------------------------------------------------
  uint8_t magic[8] = {};
  uint8_t headerBlock[256] = {};
  int32_t version = 0;                 // a SceneVersion
  HostString versionText;
  HostString reservedHeaderText;       // the first header text; nothing shows it
  HostString projectName;              // shown by the options dialog, kept by the VexalTag
  bool realsAreDouble = false, longTexts = false;
  // The header's two further flags are carried without meaning.
  bool reservedHeaderFlag1 = false, reservedHeaderFlag2 = false;
  int32_t fileUnitCode = 0;            // 1 m, 2 cm, 3 mm, 4 inch, 5 foot, 6 metres / fileUnitFactor
  double fileUnitFactor = 1.0;
  int32_t materialHeaderValue = 0;
  int32_t materialEngineLevel = 0;
  int32_t trailerCounts[TRAILER_COUNTS] = {};   // as the file announces them
  HostVector boxMin, boxMax, centre;
  int32_t reservedBoxValue = 0;        // follows the bounding box; carried without meaning

  // --- records stored, per table ---------------------------------------------------------
  int32_t shaderCount = 0, textureCount = 0, internalShaderCount = 0, materialCount = 0, classCount = 0,
          storyCount = 0, layerCount = 0, elementCount = 0, pointCount = 0, uvwCount = 0, normalCount = 0,
          polygonCount = 0;
  int32_t lightCount = 0, cameraCount = 0, cameraSetCount = 0;
  int32_t shaderKindCounts[4] = {};   // shaders of kind 0 to 3
  int32_t maxKind1Value = 0;          // the largest value among the shaders of kind 1
  int32_t fanTriangleCount = 0;       // triangles made from polygons of more than four corners
  int32_t cornerTotal = 0;

  // --- tables ----------------------------------------------------------------------------
  RecordTable<ShaderRecord> shaders;
  RecordTable<ShaderInternalRecord> internalShaders;
  RecordTable<MaterialRecord> materials;
  RecordTable<ClassRecord> classes;
  RecordTable<StoryRecord> stories;
  RecordTable<LayerRecord> layers;
  RecordTable<ElementRecord> elements;
  RecordTable<UvwRecord> uvws;
  RecordTable<LightRecord> lights;
  RecordTable<CameraRecord> cameras;
  RecordTable<HostString> cameraSets;
  RecordTable<HostVector> points;
  RecordTable<HostVector> normals;
  RecordTable<PolygonRecord> polygons;
  RecordTable<TextureRecord> textures;
  RecordTable<uint8_t*> textureData;   // one block per texture; null for size 0

  // --- the builders' notes -------------------------------------------------------------
  // The only writes after loading. The index tables note the instance group each element
  // and light went to; the material builder notes what its scan of material k found,
  // in one zeroed record per material (null outside the table).
  void NoteInstanceGroup(const ElementRecord& element, int32_t group) const { element.instanceGroup = group; }
  void NoteInstanceGroup(const LightRecord& light, int32_t group) const { light.instanceGroup = group; }
  MaterialTextureRecord* MaterialTextureNote(int32_t material) const {
    return material >= 0 && material < materialTextures.capacity() ? &materialTextures[material] : nullptr;
  }
  mutable RecordTable<MaterialTextureRecord> materialTextures;
};
