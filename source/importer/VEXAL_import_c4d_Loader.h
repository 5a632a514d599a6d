// Loader: the scene-file reader and the in-memory scene of one import.
//
// The driver creates it with the settings and the open file, checks the file
// (IsSceneFile), reads the header and counts before the options dialog (OpenScene)
// and everything after it (LoadScene). The builders then read the tables directly.
//
// The reader is the wall against bad files: every count, size, text length and
// index is checked here, once, against the bytes left before the count trailer and
// against the tables it refers to. A bad file marks the file with -100 (or -3 for
// short texture data) and prints an "Error: " line naming the section and record;
// builders may trust what a successful load leaves behind.
//
// Lengths are multiplied by the settings' scale while reading, angles become
// radians, and the bounding box and element positions swap the file's y and z.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostFile.h"
#include "host/HostString.h"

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
extern const char* const TRAILER_COUNT_NAMES[TRAILER_COUNTS];

class Loader {
 public:
  Loader(ImportOptions* options, HostFile* file);
  ~Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // True when the path has the suffix "VEXAL" and the probe starts with "VXALBIN".
  static bool IsSceneFile(const HostPath& path, const uint8_t* probe, int32_t probeLength);

  int32_t OpenScene();
  int32_t LoadScene();

  // Internal steps, public for the tools and tests.
  int32_t ReadHeader();
  int32_t ReadCounts(bool list);
  int32_t ReadSections();
  int32_t CheckReadProgress();
  int32_t TrailerSize() const;

  // One value each; a failed read marks the file -100 and gives 0.
  bool ReadInt(int32_t* v) { return HostFileReadInt32(file, v) || ReadFailed(v); }
  bool ReadReal(double* v) { return realsAreDouble ? ReadRealAs<double>(v) : ReadRealAs<float>(v); }
  bool ReadBool(bool* v) { return HostFileReadBool(file, v) || ReadFailed(v); }
  // The same with the number format fixed, for the bulk sections.
  template <class Real>
  bool ReadRealAs(double* v) {
    Real r;
    if (!HostFileReadRaw(file, &r, sizeof(Real))) return ReadFailed(v);
    *v = static_cast<double>(r);
    return true;
  }
  // Reads a text of `length` bytes (-1: an int32 length first) into *text.
  bool ReadString(HostString* text, int32_t length);
  // Reads a text into a fixed field of `fieldSize` bytes (NUL included).
  bool ReadFixedString(char* field, int32_t fieldSize, int32_t length);
  int32_t ReadParamBlock(MaterialRecord* block);

  ImportOptions* options;
  HostFile* file;
  int64_t position = 0;
  int64_t length = 0;
  int32_t shaderKindCounts[4] = {};   // shaders of kind 0 to 3
  int32_t reservedBoxValue = 0;        // follows the bounding box; carried without meaning
  int32_t maxKind1Value = 0;
  int32_t shaderCount = 0, textureCount = 0, internalShaderCount = 0, materialCount = 0, classCount = 0,
          storyCount = 0, layerCount = 0, elementCount = 0, pointCount = 0, uvwCount = 0, normalCount = 0,
          polygonCount = 0;
  int32_t fanTriangleCount = 0;
  int32_t lightCount = 0, cameraCount = 0, cameraSetCount = 0;
  int32_t cornerTotal = 0;
  int32_t uvwCapacity = 0, polygonCapacity = 0;
  HostVector boxMin, boxMax, centre;
  RecordTable<ShaderRecord> shaders;
  RecordTable<ShaderInternalRecord> internalShaders;
  RecordTable<MaterialTextureRecord> materialTextures;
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
  uint8_t magic[8] = {};
  uint8_t headerBlock[256] = {};
  int32_t version = 0;
  HostString versionText;
  HostString reservedHeaderText;       // the first header text; nothing shows it
  HostString projectName;              // shown by the options dialog, kept by the VexalTag
  bool realsAreDouble = false, longTexts = false;
  // The header's two further flags are carried without meaning.
  bool reservedHeaderFlag1 = false, reservedHeaderFlag2 = false;
  int32_t fileUnitCode = 0;            // 1 m, 2 cm, 3 mm, 4 inch, 5 foot, 6 metres / fileUnitFactor
  double fileUnitFactor = 1.0;
  int32_t materialHeaderValue = 0;
  int32_t trailerCounts[TRAILER_COUNTS] = {};
  int32_t materialEngineLevel = 0;

 private:
  // The sections, in file order; each returns 0 or a code.
  int32_t ReadShaders();
  int32_t ReadTextures();
  int32_t ReadInternalShaders();
  int32_t ReadMaterials();
  int32_t ReadClasses();
  int32_t ReadStories();
  int32_t ReadLayers();
  int32_t ReadElements();
  int32_t ReadPoints();
  int32_t ReadUvws();
  int32_t ReadNormals();
  int32_t ReadPolygons();
  int32_t ReadLights();
  int32_t ReadCameraSets();
  int32_t ReadCameras();

  template <class T>
  [[gnu::noinline]] bool ReadFailed(T* v) {
    *v = T{};
    return Fail("cannot read a value");
  }
  template <class Real>
  int32_t ReadVectors(RecordTable<HostVector>& table, int32_t count, double scale, int32_t* stored);
  template <class Real>
  int32_t ReadUvwEntries(int32_t count);
  bool ReadTextBytes(int32_t length, int32_t limit, char* buffer, int32_t* used);
  bool ReadIndex(int32_t* v, int32_t tableSize, bool allowNone, const char* what);
  bool ReadPointIndex(HostVector* point, const char* what);
  bool StoreUvw(const HostVector* corners, int32_t n);
  bool StorePolygon(int32_t shader, int32_t element, const int32_t* indices, int32_t n);
  bool AddCounts(int32_t* polygons, int32_t* corners, int32_t n);
  template <class T>
  bool GrowTable(RecordTable<T>& table, int32_t* capacity, int32_t used, int64_t bytesPerRecord);
  template <class T>
  int32_t AllocateTable(RecordTable<T>& table, int32_t count);
  // Marks the file -100 (unless it has an error already) and names where it failed.
  bool Fail(const char* what);
  int64_t BytesLeft() const;     // bytes between the read position and the count trailer
  int32_t RealSize() const { return realsAreDouble ? 8 : 4; }
  bool ValidateCounts();

  const char* section_ = "header";
  int32_t record_ = -1;
};
