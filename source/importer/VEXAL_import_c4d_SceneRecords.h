// The in-memory records of a loaded scene, one type per section of the scene file.
// Lengths are already scaled and angles in radians when a record is stored.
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
  int32_t value = 0;
  int32_t kind = 0;   // 0 to 3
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
  int32_t instanceGroup = -1;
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

struct UvwRecord {
  int32_t cornerCount;   // 3 or 4
  HostVector corners[4];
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
  int32_t instanceGroup = -1;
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
