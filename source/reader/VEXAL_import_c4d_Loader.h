// Loader: the scene-file reader, which fills the scene model (SceneModel,
// VEXAL_import_c4d_SceneRecords.h) of one import.
//
// The driver creates it with the options and the open file, checks the file
// (IsSceneFile), reads the header and counts before the options dialog (OpenScene)
// and everything after it (LoadScene). The builders then read the model, const; the
// reader's file, cursor and read primitives are its own.
//
// The reader is the wall against bad files: every count, size, text length and
// index is checked here, once, against the bytes left before the count trailer and
// against the tables it refers to. A bad file marks the file with -100 (or -3 for
// short texture data) and prints an "Error: " line naming the section and record;
// builders may trust what a successful load leaves behind.
//
// Lengths are multiplied by the options' scale while reading, angles become
// radians, and the bounding box and element positions swap the file's y and z.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_ReadProgress.h"
#include "VEXAL_import_c4d_ReadThreads.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostFile.h"
#include "host/HostString.h"

class Loader : public SceneModel {
 public:
  Loader(ImportOptions* options, HostFile* file);
  ~Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // True when the path has the suffix "VEXAL" and the probe starts with "VXALBIN".
  static bool IsSceneFile(const HostPath& path, const uint8_t* probe, int32_t probeLength);

  // The header and the counts, listed on the console; 0 or a result code.
  int32_t OpenScene();
  // Every section, with the scales of the options; 0, a result code or a host file error.
  // The bulk sections of a large file are read side by side on the threads given; that
  // needs a positional read from the host (HostFileReadAt: at an offset, without moving
  // the file's position, from several threads at once on the one open file).
  int32_t LoadScene(ReadProgress* progress = nullptr, const ReadThreads& threads = ReadThreads{});
  // Whether the last LoadScene read the bulk sections side by side.
  bool ReadSideBySide() const { return sideBySide_; }

  // The length of the file in bytes, as the last open or load found it.
  int64_t FileLength() const { return length_; }

 private:
  int32_t LoadStages();
  // A read that an allocation threw out of: marked and reported as out of memory.
  int32_t OutOfMemory();
  int32_t ReadHeader();
  int32_t ReadCounts(bool list);
  int32_t ReadSections();
  int32_t CheckReadProgress();
  int32_t CheckAllRead();
  int32_t TrailerSize() const;

  // One value each; a failed read marks the file -100 and gives 0.
  bool ReadInt(int32_t* v) { return HostFileReadInt32(file_, v) || ReadFailed(v); }
  bool ReadReal(double* v) { return realsAreDouble ? ReadRealAs<double>(v) : ReadRealAs<float>(v); }
  bool ReadBool(bool* v) { return HostFileReadBool(file_, v) || ReadFailed(v); }
  template <size_t N>
  bool ReadReals(double (&v)[N]) {
    for (double& x : v)
      if (!ReadReal(&x)) return false;
    return true;
  }
  // The same with the number format fixed, for the bulk sections.
  template <class Real>
  bool ReadRealAs(double* v) {
    Real r;
    if (!HostFileReadRaw(file_, &r, sizeof(Real))) return ReadFailed(v);
    *v = static_cast<double>(r);
    return true;
  }
  // Reads a text of `length` bytes (-1: an int32 length first) into *text.
  bool ReadString(HostString* text, int32_t length);
  // Reads a text stored with up to 256 bytes into a fixed field of `fieldSize` bytes;
  // the text up to its first NUL must fit the field with its NUL.
  bool ReadFixedString(char* field, int32_t fieldSize, int32_t length);
  int32_t ReadParamBlock(MaterialRecord* block);
  bool ReadParamValue(ParamRecord& param);

  // The sections, in file order; each returns 0 or a code.
  int32_t ReadShaders();
  int32_t ReadTextures();
  int32_t ReadInternalShaders();
  int32_t ReadMaterials();
  int32_t ReadClasses();
  int32_t ReadStories();
  int32_t ReadLayers();
  int32_t ReadElements();
  int32_t ReadGeometry();   // points, UVWs, normals and polygons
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
  int32_t CountStoredRecords(int32_t count, int32_t headBytes, int64_t cornerBytes);
  bool StoreUvw(const UvwCorner* corners, int32_t n);
  bool StorePolygon(int32_t shader, int32_t element, const int32_t* indices, int32_t n);
  bool AddCounts(int32_t* polygons, int32_t* corners, int32_t n);
  template <class T>
  bool GrowTable(RecordTable<T>& table, int32_t* capacity, int32_t used, int64_t bytesPerRecord);
  template <class T>
  int32_t AllocateTable(RecordTable<T>& table, int32_t count);
  // The one way the reader reports a bad file or a failure while reading: prints
  // "Error: <what> (section S, record R)" unless the file failed before, marks the file
  // with `code` (0: the caller reports through its own result code) and answers false.
  [[gnu::format(printf, 3, 4)]] bool Reject(int32_t code, const char* format, ...);
  // Reject with -100, the code of a value that cannot be used.
  bool Fail(const char* what);
  // Starts a section: names it for Reject and gives `table` `count` fresh records.
  template <class T>
  int32_t BeginSection(const char* name, RecordTable<T>& table, int32_t count);
  int64_t BytesLeft() const;     // bytes between the read position and the count trailer
  // Whether an entry's n corners of cornerBytes each may follow: a triangle or a quad
  // always (its reads report a short file), more only when they fit before the trailer.
  bool CornersFit(int32_t n, int64_t cornerBytes) const { return n >= 0 && (n <= 4 || n <= BytesLeft() / cornerBytes); }
  int32_t RealSize() const { return realsAreDouble ? 8 : 4; }
  bool ValidateCounts();
  // Remembers the first UVW or polygon entry of one or two corners, which stores
  // nothing and is where a damaged corner count most likely shows.
  void NoteShortEntry(int32_t corners) {
    if (shortEntrySection_) return;
    shortEntrySection_ = section_;
    shortEntryRecord_ = record_;
    shortEntryCorners_ = corners;
  }

  ImportOptions* options_;
  HostFile* file_;
  int64_t position_ = 0;
  int64_t length_ = 0;
  int32_t uvwCapacity_ = 0, polygonCapacity_ = 0;
  ReadProgress* progress_ = nullptr;   // during LoadScene only
  ReadThreads threads_;                 // during LoadScene only
  bool sideBySide_ = false;
  const char* section_ = "header";
  int32_t record_ = -1;
  const char* shortEntrySection_ = nullptr;
  int32_t shortEntryRecord_ = -1, shortEntryCorners_ = 0;
};
