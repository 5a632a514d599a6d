/*
 * Decodes a binary scene file into tables of shaders, textures, elements, geometry, lights and
 * cameras. OpenScene checks the name and header and lists the record counts; LoadScene reads the
 * counts again and then walks the sections in file order, because later sections hold indices into
 * tables filled before them. The counts sit in a trailer at the end of the file, and its size
 * depends on the version code, so the header has to be read before LoadScene can find it. The
 * counts are checked against the file length before tables are allocated from them. Shared state
 * ties the steps together: section_ and record_ give Reject the place to print, and the error mark
 * on the file stops loops and stages.
 */
#include "VEXAL_import_c4d_Loader.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "VEXAL_import_c4d_BulkEntry.h"
#include "VEXAL_import_c4d_GeometryReader.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr int32_t SCENE_TRAILER_SHORT = 52;  // 13 counts, files before 2.20
constexpr int32_t SCENE_TRAILER_LONG = 60;   // 15 counts
// The longTexts flag from the header picks which of the two limits ReadString applies to a text.
constexpr int32_t SCENE_LONG_TEXT_LIMIT = 1024;
constexpr int32_t SCENE_SHORT_TEXT_LIMIT = 256;
// Besides spacing the progress checks, this sizes the stack buffer in ReadVectors: 1000 records of
// three doubles take 24,000 bytes.
constexpr int32_t kProgressStep = 1000;
// Reject's code for failures that the caller reports through a result code of its own
// (the header's and the trailer's): the file itself stays unmarked.
constexpr int32_t kReportOnly = 0;

// Trailer positions of the 13-count trailer, in file order.
constexpr TrailerCount SCENE_SHORT_TRAILER_ORDER[] = {
    COUNT_SHADER, COUNT_TEXTURE, COUNT_SHADER_INTERNAL, COUNT_CLASS,   COUNT_STORY, COUNT_LAYER, COUNT_ELEMENT,
    COUNT_POINT,  COUNT_UVW,     COUNT_NORMAL,          COUNT_POLYGON, COUNT_LIGHT, COUNT_CAMERA};

// UTF-8 text of at most `fieldSize - 1` bytes: cut at a character boundary. False when
// the conversion cannot get its memory.
bool CopyUtf8Bounded(const HostString& text, char* field, int32_t fieldSize) {
  // Clearing the whole field first leaves a NUL after the copied bytes, since at most fieldSize -
  // 1 of them are copied.
  std::memset(field, 0, static_cast<size_t>(fieldSize));
  char* utf8 = HostStringToCString(text, HOST_ENC_UTF8);
  if (!utf8) return false;
  size_t n = std::strlen(utf8);
  if (n > static_cast<size_t>(fieldSize - 1)) {
    // utf8[n] is the first byte dropped. If it is a continuation byte, the cut runs through a
    // character, so n steps back to that character's first byte. With a field of 4 and the bytes
    // 'a', 'b', E2, 82, AC, n starts at 3 on 82, moves to 2 on E2 and stops there, so only "ab" is
    // copied.
    n = static_cast<size_t>(fieldSize - 1);
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;   // never split a character
  }
  std::memcpy(field, utf8, n);
  KernelFree(utf8);
  return true;
}

HostVector Scaled(double x, double y, double z, double s) { return HostVector{x * s, y * s, z * s}; }

}  // namespace

// Indexed by TrailerCount, so the order here has to follow that enumeration; a name out of place
// would label the wrong count in the listing and in the error messages.
const char* const kTrailerCountNames[TRAILER_COUNTS] = {"Shader", "Texture", "Shader Internal", "Shader C4D", "Class",
                                                        "Story",  "Layer",   "Element",         "Point",      "Uvw",
                                                        "Normal", "Polygon", "Light",           "CameraSet",  "Camera"};

SceneModel::SceneModel() {
  versionText = HostString::Empty();
  reservedHeaderText = HostString::Empty();
  projectName = HostString::Empty();
}

// The loops run to the capacity and not to the record counts. A light whose parameter block fails
// half-way already owns memory but is not yet in lightCount, and a loop up to that count would
// leak it.
SceneModel::~SceneModel() {
  for (int32_t i = 0; i < textureData.capacity(); ++i) KernelFree(textureData[i]);
  for (int32_t i = 0; i < materials.capacity(); ++i) FreeParamBlock(&materials[i]);
  for (int32_t i = 0; i < lights.capacity(); ++i) FreeParamBlock(&lights[i].params);
}

Loader::Loader(ImportOptions* opts, HostFile* f) : options_(opts), file_(f) {}

// The loader owns the file handle it was given and closes it here, so the caller must not close it
// as well.
Loader::~Loader() {
  if (file_) HostFileClose(file_);
}

// Both the name's ending and the first seven bytes have to match. A null probe or one shorter than
// seven bytes gives false before memcmp can read past it.
bool Loader::IsSceneFile(const HostPath& path, const uint8_t* probe, int32_t probeLength) {
  return HostPathHasSuffix(path, "VEXAL") && probe && probeLength >= 7 && std::memcmp(probe, "VXALBIN", 7) == 0;
}

// Depends on version, so the result means something only after ReadHeader has read the version
// code. BytesLeft and CheckReadProgress take the end of the data from here.
int32_t Loader::TrailerSize() const { return version > 20199 ? SCENE_TRAILER_LONG : SCENE_TRAILER_SHORT; }

// Counts the bytes between the current position and the trailer. In a file of 1000 bytes with the
// short trailer, position 900 leaves 1000 - 52 - 900 = 48. A position already inside the trailer
// gives 0 and not a negative number, so an overrun has to be detected separately.
int64_t Loader::BytesLeft() const {
  int64_t left = length_ - TrailerSize() - HostFileGetPosition(file_);
  return left > 0 ? left : 0;
}

// Prints only while the file has no error mark, so the first failure is reported with its place
// and the failures that follow from it stay silent. With kReportOnly the line is printed but the
// file is not marked, and the caller must pass on a result code itself. The return value is false
// on every path, so a reader can end with "return Reject(...)".
bool Loader::Reject(int32_t code, const char* format, ...) {
  if (HostFileGetError(file_) == 0) {
    char what[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof(what), format, args);
    va_end(args);
    // A record_ of -1 means that no single record is being read, as in the header or during a
    // section's allocation.
    if (record_ >= 0)
      ConsolePrint("Error: %s (section %s, record %d)", what, section_, record_);
    else
      ConsolePrint("Error: %s (section %s)", what, section_);
  }
  if (code != 0) HostFileSetError(file_, code);
  return false;
}

// The text goes through "%s" so that a percent sign in it is not taken as a format.
bool Loader::Fail(const char* what) { return Reject(HOST_FILEERROR_WRONG_VALUE, "%s", what); }

template <class T>
int32_t Loader::BeginSection(const char* name, RecordTable<T>& table, int32_t count) {
  // The place is set before the allocation, so a table that gets no memory is reported under its
  // own section.
  section_ = name;
  record_ = -1;
  return AllocateTable(table, count);
}

// --- primitive reads -----------------------------------------------------------------

// Reads the bytes of one text (its length prefixed when `length` is -1) into `buffer`
// of `limit` bytes; *used is the length up to the first NUL.
bool Loader::ReadTextBytes(int32_t length, int32_t limit, char* buffer, int32_t* used) {
  *used = 0;
  // After this a negative length can only come from the file, and the next check refuses it. That
  // check also has to precede the read, because the caller's buffer holds just `limit` bytes.
  if (length < 0 && !ReadInt(&length)) return false;
  if (length < 0 || length > limit)
    return Reject(HOST_FILEERROR_WRONG_VALUE, "text of %d bytes exceeds its limit of %d", length, limit);
  if (length > BytesLeft()) return Fail("text runs past the end of the data");
  if (HostFileReadBytes(file_, buffer, length) != length) return Fail("cannot read a text");
  // Bytes after the first NUL are read, so the file position stays right, but they are not part of
  // the text.
  const void* nul = std::memchr(buffer, 0, static_cast<size_t>(length));
  *used = nul ? static_cast<int32_t>(static_cast<const char*>(nul) - buffer) : length;
  return true;
}

bool Loader::ReadString(HostString* text, int32_t length) {
  char buffer[SCENE_LONG_TEXT_LIMIT];
  int32_t used = 0;
  // The buffer has the size of the larger limit and so serves both. On failure the caller's text
  // is left as it was.
  if (!ReadTextBytes(length, longTexts ? SCENE_LONG_TEXT_LIMIT : SCENE_SHORT_TEXT_LIMIT, buffer, &used)) return false;
  HostStringSetChars(text, buffer, used, HOST_ENC_UTF8);
  return true;
}

bool Loader::ReadFixedString(char* field, int32_t fieldSize, int32_t length) {
  assert(fieldSize <= kParamTextField);
  char buffer[kParamTextField] = {};
  int32_t used = 0;
  // Every fixed-field text may be stored with up to 256 bytes; what decides is the text
  // up to its first NUL. The field keeps its NUL: a text that fills it does not fit.
  if (!ReadTextBytes(length, kParamTextField, buffer, &used)) return false;
  if (used >= fieldSize) return Fail("text does not fit its field");
  // The field is changed only after the text has passed its checks; clearing it first puts the
  // closing NUL behind the copied bytes.
  std::memset(field, 0, static_cast<size_t>(fieldSize));
  std::memcpy(field, buffer, static_cast<size_t>(used));
  return true;
}

// Accepts 0 to tableSize - 1, and -1 as "none" where allowNone is set; with 5 records, 0 to 4 pass
// and 5 fails. Callers pass the number of records actually read, not the number announced, so an
// accepted index can be used on the table without another check. On failure the refused value
// stays in *v.
bool Loader::ReadIndex(int32_t* v, int32_t tableSize, bool allowNone, const char* what) {
  if (!ReadInt(v)) return false;
  if ((*v >= 0 && *v < tableSize) || (allowNone && *v == -1)) return true;
  return Reject(HOST_FILEERROR_WRONG_VALUE, "%s index %d names no record (%d records)", what, *v, tableSize);
}

// Gives a copy of a point that ReadPoints has already multiplied by the import scale. It works
// only once the points section has been read, and callers must not scale the result again.
bool Loader::ReadPointIndex(HostVector* point, const char* what) {
  int32_t index = 0;
  if (!ReadIndex(&index, pointCount, false, what)) return false;
  *point = points[index];
  return true;
}

// --- header and counts ----------------------------------------------------------------

int32_t Loader::OpenScene() {
  // Opening only checks and lists; no section table is filled. What it leaves behind for LoadScene
  // is mainly the version code, which the trailer's position depends on.
  section_ = "file";
  record_ = -1;
  if (!HostPathHasSuffix(options_->sceneFile, "VEXAL")) {
    Reject(kReportOnly, "the file name does not end in \"VEXAL\"");
    return RESULT_NOT_A_SCENE_FILE;
  }
  length_ = HostFileGetLength(file_);
  if (length_ <= 0) {
    Reject(kReportOnly, "the file is empty");
    return RESULT_FILE_EMPTY;
  }
  position_ = 0;
  HostFileSeek(file_, 0);
  // The header comes before the counts because ReadCounts derives the trailer's size from the
  // version read here.
  int32_t result = ReadHeader();
  HostFileSeek(file_, 0);
  if (result != 0) return result;
  return ReadCounts(true) != 0 ? RESULT_TRAILER_UNREADABLE : 0;
}

// OpenScene must have succeeded first: LoadStages reads the trailer before it reads the header
// again, so version has to be known already. The progress object and the threads are borrowed for
// the length of this call.
int32_t Loader::LoadScene(ReadProgress* progress, const ReadThreads& threads) {
  sideBySide_ = false;
  progress_ = progress;
  threads_ = threads;
  int32_t result = 0;
  try {
    result = LoadStages();
  } catch (const std::bad_alloc&) {
    // The host's texts and lists (a status text, a console line) may throw where the
    // memory runs out; the read ends there as at a failed allocation of its own.
    result = OutOfMemory();
  }
  // Reached after a normal end and after a caught bad_alloc alike, so no pointer to the caller's
  // progress object outlives the call.
  progress_ = nullptr;
  threads_ = ReadThreads{};
  return result;
}

int32_t Loader::LoadStages() {
  section_ = "file";
  record_ = -1;
  length_ = HostFileGetLength(file_);
  if (length_ <= 0) {
    Reject(kReportOnly, "the file is empty");
    return RESULT_FILE_EMPTY;
  }
  if (progress_) progress_->BeginStage(IDS_STATUS_READ_COUNTS);
  // Repeated from OpenScene but without the listing; the sections below take their sizes from the
  // counts this call stores.
  int32_t failed = ReadCounts(false);
  if (progress_) progress_->EndStage();
  // Stays the result when a count is unreadable or the counts do not fit the file; in that case no
  // section is read.
  int32_t result = RESULT_TRAILER_UNREADABLE;
  if (failed == 0) {
    if (progress_) progress_->BeginStage(IDS_STATUS_READ_SCENE);
    result = ReadSections();
    if (progress_) progress_->EndStage();
  }
  return result;
}

// Runs while memory is exhausted, so the steps that build text have handlers of their own: a
// second bad_alloc leaving this method would escape LoadScene's handler. The file ends up marked
// whether or not the message could be printed.
int32_t Loader::OutOfMemory() {
  NoteAllocationError(0, __FILE__, __LINE__);
  try {
    Reject(HOST_FILEERROR_OUTOFMEMORY, "out of memory");
  } catch (const std::bad_alloc&) {
    HostFileSetError(file_, HOST_FILEERROR_OUTOFMEMORY);   // no room even for the line
  }
  try {
    // The throw skipped the EndStage call in LoadStages, so the open stage is closed here.
    if (progress_) progress_->EndStage();
  } catch (const std::bad_alloc&) {
  }
  return HOST_FILEERROR_OUTOFMEMORY;
}

// Expects the file at position 0 and leaves it at the bounding box. It runs twice, once for
// OpenScene and once at the start of ReadSections. Failures are returned as result codes, and
// several fields are present only from a certain version on.
int32_t Loader::ReadHeader() {
  section_ = "header";
  record_ = -1;
  auto unreadable = [this](const char* field) {
    Reject(kReportOnly, "cannot read the header's %s", field);
    return RESULT_HEADER_UNREADABLE;
  };
  // A file too short for these fails at the version code that follows them.
  HostFileReadBytes(file_, magic, sizeof(magic));
  HostFileReadBytes(file_, headerBlock, sizeof(headerBlock));
  if (!HostFileReadInt32(file_, &version)) return unreadable("version code");
  const char* text = nullptr;
  int32_t result = 0;
  // Formats before 2.10 are recognised by name but refused as too old, while a code missing from
  // this list is refused as unknown.
  switch (version) {
    case SCENE_VERSION_200: text = "2.00"; result = RESULT_VERSION_TOO_OLD; break;
    case SCENE_VERSION_201: text = "2.01"; result = RESULT_VERSION_TOO_OLD; break;
    case SCENE_VERSION_205: text = "2.05"; result = RESULT_VERSION_TOO_OLD; break;
    case SCENE_VERSION_206: text = "2.06"; result = RESULT_VERSION_TOO_OLD; break;
    case SCENE_VERSION_210: text = "2.10"; break;
    case SCENE_VERSION_211: text = "2.11"; break;
    case SCENE_VERSION_212: text = "2.12"; break;
    case SCENE_VERSION_213: text = "2.13"; break;
    case SCENE_VERSION_220: text = "2.20"; break;
    case SCENE_VERSION_250: text = "2.50"; break;
    default: text = "Unknown"; result = RESULT_VERSION_UNKNOWN; break;
  }
  // Set ahead of the refusal below, so a refused file still has a version text to show.
  versionText = StringFromUtf8(text);
  if (result != 0) {
    Reject(kReportOnly, "version code %d is %s", version, result == RESULT_VERSION_TOO_OLD ? "too old" : "unknown");
    return result;
  }

  // The header texts are long texts whatever the flag says; the length of the data
  // is not known yet, so only their own limit applies.
  longTexts = true;
  // ReadTextBytes compares a text with BytesLeft, which works from length_ and version, so both
  // have to be set before the first ReadString.
  length_ = HostFileGetLength(file_);
  // A text that fails has said why already.
  if (!ReadString(&reservedHeaderText, -1) || !ReadString(&projectName, -1)) return RESULT_HEADER_UNREADABLE;
  // Formats after 2.12 store their own version text, which replaces the one chosen above. The
  // ninth byte of text8 stays 0 and closes a text that uses all eight.
  if (version > SCENE_VERSION_212) {
    char text8[9] = {};
    if (HostFileReadBytes(file_, text8, 8) != 8) return unreadable("version text");
    versionText = StringFromUtf8(text8);
  }
  // realsAreDouble has to be known before the first real in the file, the unit factor just below.
  // longTexts takes the file's own value here and so ends the long limit forced for the two header
  // texts.
  if (!HostFileReadBool(file_, &realsAreDouble) || !HostFileReadBool(file_, &reservedHeaderFlag1) ||
      !HostFileReadBool(file_, &longTexts) || !HostFileReadInt32(file_, &fileUnitCode))
    return unreadable("flags and unit code");
  if (!ReadReal(&fileUnitFactor) || !HostFileReadBool(file_, &reservedHeaderFlag2))
    return unreadable("unit factor and flag");
  if (version > SCENE_VERSION_210 && !HostFileReadInt32(file_, &materialHeaderValue))
    return unreadable("material header value");
  return HostFileGetError(file_) != 0 ? RESULT_HEADER_UNREADABLE : 0;
}

// The fewest bytes one record of each section takes in the file; the trailer counts
// must fit the file at these sizes before anything is allocated from them.
bool Loader::ValidateCounts() {
  // Reported through the trailer's result code.
  const int64_t r = RealSize();
  const bool v220 = version >= SCENE_VERSION_220;
  int64_t minimum[TRAILER_COUNTS] = {};
  // A shader takes at least a name length, two integers and three reals: 4 + 8 + 12 = 24 bytes
  // with 4-byte reals, so 1000 shaders need 24,000 bytes.
  minimum[COUNT_SHADER] = 4 + (version > SCENE_VERSION_201 ? 8 : 0) + 3 * r;
  // The fixed 32-byte name, the path's length and the data size: 40 bytes for a texture with an
  // empty path and no data.
  minimum[COUNT_TEXTURE] = 32 + 4 + 4;
  // The two flag bytes of a record that has neither a texture nor values.
  minimum[COUNT_SHADER_INTERNAL] = 2;
  minimum[COUNT_SHADER_C4D] = 4;
  minimum[COUNT_CLASS] = (version >= SCENE_VERSION_212 ? 4 : 0) + 4;
  minimum[COUNT_STORY] = 4 + 4 + 2 * r;
  minimum[COUNT_LAYER] = 4;
  // Three indices, from 2.50 on the length of the ID, and the placed flag: 12 + 4 + 1 = 17 bytes
  // for an unplaced element. The placement values are left out because an unplaced element does
  // not store them.
  minimum[COUNT_ELEMENT] = 12 + (version >= SCENE_VERSION_250 ? 4 : 0) + 1;
  minimum[COUNT_POINT] = 3 * r;
  // Just the corner count, since an entry may hold no corners.
  minimum[COUNT_UVW] = 4;
  minimum[COUNT_NORMAL] = 3 * r;
  minimum[COUNT_POLYGON] = 12;
  // From 2.20 on a light carries nine reals for colour, position and target; before that it names
  // three points by index. A change to the fields read in ReadLights has to be followed here, or
  // sound files may be refused.
  minimum[COUNT_LIGHT] = v220 ? 4 + 4 + 4 + 4 + 9 * r + 4 + r + 7 * r + 4
                              : 4 + 4 + (version >= 20002 ? 8 : 0) + 8 + 4 + r + (version > SCENE_VERSION_201 ? 7 * r : 0) + 4;
  minimum[COUNT_CAMERASET] = 4;
  minimum[COUNT_CAMERA] = v220 ? 4 + 4 + 4 + 6 * r + r + r + 4 : 4 + 8 + r;

  // The header and the bounding box are not taken off, so this only limits how much memory the
  // counts can ask for. Smaller mismatches show up later, in CheckReadProgress or CheckAllRead.
  const int64_t available = length_ - TrailerSize();
  int64_t needed = 0;
  for (int32_t i = 0; i < TRAILER_COUNTS; ++i) {
    int32_t count = trailerCounts[i];
    if (count < 0) {
      return Reject(kReportOnly, "the %s count %d is negative", kTrailerCountNames[i], count);
    }
    needed += static_cast<int64_t>(count) * minimum[i];   // at most 15 * 2^31 * 80: no overflow
  }
  if (needed > available) {
    return Reject(kReportOnly, "the section counts need at least %lld bytes, the file holds %lld",
                  static_cast<long long>(needed), static_cast<long long>(available > 0 ? available : 0));
  }
  // ReadMaterials names block i after shader i, so more blocks than shaders would index past the
  // shader table.
  if (trailerCounts[COUNT_SHADER_C4D] > trailerCounts[COUNT_SHADER]) {
    return Reject(kReportOnly, "%d material parameter blocks for %d shaders", trailerCounts[COUNT_SHADER_C4D],
                  trailerCounts[COUNT_SHADER]);
  }
  return true;
}

int32_t Loader::ReadCounts(bool list) {
  int32_t failed = 0;
  // The 13-count trailer has no entry for "Shader C4D" and "CameraSet". Clearing the array first
  // leaves both at 0, so their sections read no records from older files.
  std::fill(std::begin(trailerCounts), std::end(trailerCounts), 0);
  const int32_t trailer = TrailerSize();
  section_ = "counts";
  record_ = -1;
  if (length_ < trailer) {
    Reject(0, "the file is shorter than its count trailer (%lld bytes)", static_cast<long long>(length_));
    return 1;
  }
  // The trailer is the last thing in the file: with 1000 bytes and the short form it starts at
  // 948.
  position_ = length_ - trailer;
  HostFileSeek(file_, position_);
  // A count that cannot be read becomes 0 and the loop goes on, so the array holds no leftover
  // value; `failed` tells the caller that the set is unusable.
  auto readCount = [&](TrailerCount which) {
    if (!HostFileReadInt32(file_, &trailerCounts[which])) {
      trailerCounts[which] = 0;
      Reject(HOST_FILEERROR_WRONG_VALUE, "cannot read the %s count", kTrailerCountNames[which]);
      ++failed;
    }
  };
  if (trailer == SCENE_TRAILER_LONG) {
    for (int32_t i = 0; i < TRAILER_COUNTS; ++i) readCount(static_cast<TrailerCount>(i));
  } else {
    for (TrailerCount which : SCENE_SHORT_TRAILER_ORDER) readCount(which);
  }
  // The counts are checked against the file only when they were all read, as a count replaced by 0
  // would make the sum meaningless.
  if (failed == 0 && !ValidateCounts()) failed = 1;

  if (list) {
    // Both conversions return memory that has to be released with KernelFree. A null result prints
    // as an empty text, so a memory shortage here does not end the listing.
    char* versionUtf8 = HostStringToCString(versionText, HOST_ENC_UTF8);
    char* nameUtf8 = HostStringToCString(HostPathFileNameString(options_->sceneFile), HOST_ENC_UTF8);
    ConsolePrint("Binary file version: %s", versionUtf8 ? versionUtf8 : "");
    ConsolePrint("%s", kConsoleObjectRule);
    ConsolePrint("Filename:  %s", nameUtf8 ? nameUtf8 : "");
    ConsolePrint("%s", kConsoleObjectRule);
    KernelFree(versionUtf8);
    KernelFree(nameUtf8);
    for (int32_t i = 0; i < TRAILER_COUNTS; ++i) {
      char label[40];
      std::snprintf(label, sizeof(label), "%s cnt:", kTrailerCountNames[i]);
      ConsolePrint("Loader: %-26s%d", label, trailerCounts[i]);
    }
    ConsolePrint("%s", kConsoleObjectRule);
  }
  // Rewinds for the next reader, whether or not the counts were good.
  HostFileSeek(file_, 0);
  position_ = 0;
  return failed;
}

// The common gate between and within sections; 0 means go on. An earlier file error comes first so
// that its code is not hidden by a user stop or an overrun. A user stop is only returned and
// leaves the file unmarked, so callers must pass the code on and not ask the file for it.
int32_t Loader::CheckReadProgress() {
  if (int32_t error = HostFileGetError(file_)) return error;
  if (progress_ && progress_->StopRequested()) return HOST_FILEERROR_USERBREAK;
  position_ = HostFileGetPosition(file_);
  // The trailer's bytes can be read like any others, so running into it does not fail by itself.
  // Without this test its counts would be taken for scene data.
  if (position_ > length_ - TrailerSize()) {
    Reject(HOST_FILEERROR_FILEEND, "reading ran %lld bytes into the count trailer",
           static_cast<long long>(position_ - (length_ - TrailerSize())));
    return HOST_FILEERROR_FILEEND;
  }
  // The share is taken of the whole file length: position 500 of 2000 bytes shows 25. The callers
  // have refused an empty file, so length_ is not 0.
  if (progress_)
    progress_->ShowPercent(static_cast<int32_t>(static_cast<double>(position_) / static_cast<double>(length_) * 100.0));
  return 0;
}

// --- sections ---------------------------------------------------------------------------

template <class T>
int32_t Loader::AllocateTable(RecordTable<T>& table, int32_t count) {
  if (table.Allocate(count)) return 0;
  NoteAllocationError(0, __FILE__, __LINE__);
  Reject(HOST_FILEERROR_OUTOFMEMORY, "out of memory for %d records", count);
  return HOST_FILEERROR_OUTOFMEMORY;
}

// Leaves the calling function with any nonzero code, so it fits only functions that return int32_t
// with 0 for success. The do/while form makes it one statement, which lets it stand as the body of
// an if without braces.
#define VEXAL_CHECK(expr)                      \
  do {                                         \
    if (int32_t code_ = (expr)) return code_;  \
  } while (0)

int32_t Loader::ReadSections() {
  position_ = 0;
  HostFileSeek(file_, 0);
  // The header is read again mainly to bring the file to the bounding box, the first item after
  // it.
  if (ReadHeader() != 0) return RESULT_VERSION_UNKNOWN;
  if (int32_t error = HostFileGetError(file_)) return error;

  section_ = "bounding box";
  record_ = -1;
  double a[6] = {};
  if (!ReadReals(a)) return HostFileGetError(file_);
  const double scale = options_->scale;
  // The second and third stored values change places: a stored corner of 1, 2, 3 with scale 10
  // becomes (10, 30, 20). Element positions are turned the same way, but points, normals, lights
  // and cameras keep their stored order.
  boxMin = Scaled(a[0], a[2], a[1], scale);
  boxMax = Scaled(a[3], a[5], a[4], scale);
  centre = HostVector{boxMin.x + (boxMax.x - boxMin.x) * 0.5, boxMin.y + (boxMax.y - boxMin.y) * 0.5,
                      boxMin.z + (boxMax.z - boxMin.z) * 0.5};
  VEXAL_CHECK(CheckReadProgress());
  if (version > SCENE_VERSION_201 && !ReadInt(&reservedBoxValue)) return HostFileGetError(file_);
  if (version > SCENE_VERSION_213 && !ReadInt(&materialEngineLevel)) return HostFileGetError(file_);

  // The sections carry no offsets; each starts where the one before it ended, so none can be
  // skipped or moved. The index checks need this order too: elements refer to layers, classes and
  // stories, polygons to shaders, elements and points, and cameras to camera sets.
  VEXAL_CHECK(ReadShaders());
  VEXAL_CHECK(ReadTextures());
  VEXAL_CHECK(ReadInternalShaders());
  VEXAL_CHECK(ReadMaterials());
  VEXAL_CHECK(ReadClasses());
  VEXAL_CHECK(ReadStories());
  VEXAL_CHECK(ReadLayers());
  VEXAL_CHECK(ReadElements());
  VEXAL_CHECK(ReadGeometry());
  VEXAL_CHECK(ReadLights());
  VEXAL_CHECK(ReadCameraSets());
  VEXAL_CHECK(ReadCameras());
  section_ = "end";
  record_ = -1;
  // Has to run before CheckAllRead, because BytesLeft gives 0 for an overrun as well and would let
  // it pass as a complete read.
  VEXAL_CHECK(CheckReadProgress());
  return CheckAllRead();
}

// Sections read as their counts say end exactly at the count trailer. Bytes left over
// mean a count does not match the data (a trailer count too high, or an entry whose
// corner count lost its pairs), so what was read is not what the file holds; the first
// entry of one or two corners is the likely place, and the message names it.
int32_t Loader::CheckAllRead() {
  const int64_t unread = BytesLeft();
  if (unread == 0) return HostFileGetError(file_);
  if (shortEntrySection_) {
    // The place is set back to the noted entry so that Reject prints that entry and not the end of
    // the file.
    section_ = shortEntrySection_;
    record_ = shortEntryRecord_;
    Reject(HOST_FILEERROR_WRONG_VALUE, "%lld bytes left unread before the count trailer; this entry of %d corner%s "
           "may have lost its pairs", static_cast<long long>(unread), shortEntryCorners_,
           shortEntryCorners_ == 1 ? "" : "s");
  } else {
    Reject(HOST_FILEERROR_WRONG_VALUE, "%lld bytes left unread between the sections and the count trailer",
           static_cast<long long>(unread));
  }
  return HOST_FILEERROR_WRONG_VALUE;
}

int32_t Loader::ReadShaders() {
  const int32_t count = trailerCounts[COUNT_SHADER];
  VEXAL_CHECK(BeginSection("shaders", shaders, count));
  // The section loops share this pattern: a failed read marks the file and breaks out, and the
  // closing CheckReadProgress turns the mark into the return code.
  for (record_ = 0; record_ < count && HostFileGetError(file_) == 0; ++record_) {
    ShaderRecord& s = shaders[record_];
    if (!ReadString(&s.name, -1)) break;
    if (version > SCENE_VERSION_201) {
      if (!ReadInt(&s.value) || !ReadInt(&s.kind)) break;
      // A kind outside 0 to 3 is kept in the record but enters none of the tallies. Kind 1 also
      // tracks the highest value seen.
      switch (s.kind) {
        case 0: ++shaderKindCounts[0]; break;
        case 1:
          ++shaderKindCounts[1];
          maxKind1Value = std::max(maxKind1Value, s.value);
          break;
        case 2: ++shaderKindCounts[2]; break;
        case 3: ++shaderKindCounts[3]; break;
        default: break;
      }
    }
    if (!ReadReal(&s.red) || !ReadReal(&s.green) || !ReadReal(&s.blue)) break;
    // Raised only when the whole record has been read, so the index checks in ReadPolygons cannot
    // accept a shader that is half filled.
    shaderCount = record_ + 1;
  }
  return CheckReadProgress();
}

int32_t Loader::ReadTextures() {
  const int32_t count = trailerCounts[COUNT_TEXTURE];
  VEXAL_CHECK(BeginSection("textures", textures, count));
  // Runs parallel to textures: entry i holds the data block of texture i.
  VEXAL_CHECK(AllocateTable(textureData, count));
  for (record_ = 0; record_ < count && HostFileGetError(file_) == 0; ++record_) {
    TextureRecord& t = textures[record_];
    // The 32 bytes may be filled without a NUL; the extra byte stays 0 and ends the text.
    char name[33] = {};
    if (HostFileReadBytes(file_, name, 32) != 32) {
      Fail("cannot read a texture name");
      break;
    }
    t.name = StringFromUtf8(name);
    if (!ReadString(&t.path, -1)) break;
    SplitTexturePath(HostPathFromString(t.path, HostPathSpelling::Scene), &t.baseName, &t.filePart);
    uint32_t size = 0;
    if (!HostFileReadUInt32(file_, &size)) {
      Fail("cannot read a texture size");
      break;
    }
    textureCount = record_ + 1;
    // Checked before the allocation, as a damaged size field could otherwise ask for up to 4 GB.
    if (size > static_cast<uint64_t>(BytesLeft())) {
      Reject(HOST_FILEERROR_READ, "texture data of %u bytes runs past the end of the data", size);
      return HOST_FILEERROR_READ;
    }
    t.dataSize = size;
    // A texture without data gets no block; its dataSize of 0 says so.
    if (size == 0) continue;
    auto* block = static_cast<uint8_t*>(KernelAlloc(size));
    if (!block) {
      NoteAllocationError(0, __FILE__, __LINE__);
      Reject(HOST_FILEERROR_OUTOFMEMORY, "out of memory for %u bytes of texture data", size);
      return HOST_FILEERROR_OUTOFMEMORY;
    }
    // Stored before the bytes are read, so that the model's destructor frees the block even when
    // the read below falls short.
    textureData[record_] = block;
    if (HostFileReadBytes(file_, block, size) != static_cast<int64_t>(size)) {
      Reject(HOST_FILEERROR_READ, "texture data shorter than its %u bytes", size);
      return HOST_FILEERROR_READ;
    }
  }
  return CheckReadProgress();
}

int32_t Loader::ReadInternalShaders() {
  const int32_t count = trailerCounts[COUNT_SHADER_INTERNAL];
  VEXAL_CHECK(BeginSection("internal shaders", internalShaders, count));
  for (record_ = 0; record_ < count && HostFileGetError(file_) == 0; ++record_) {
    ShaderInternalRecord& s = internalShaders[record_];
    if (!ReadBool(&s.hasTexture)) break;
    // The texture part and the values part are optional independently of each other, each
    // announced by its own flag.
    if (s.hasTexture) {
      double degrees = 0;
      if (!ReadString(&s.textureName, -1) || !ReadReal(&degrees) || !ReadReal(&s.tileWidth) ||
          !ReadReal(&s.tileHeight) || !ReadBool(&s.flags[0]) || !ReadBool(&s.flags[1]))
        break;
      // The angle changes direction as well as unit: 90 degrees becomes about -1.5708. Element
      // angles are converted without the change of sign.
      s.angle = -degrees * kDegToRad;
      if (version >= SCENE_VERSION_211 && (!ReadBool(&s.flags[2]) || !ReadBool(&s.flags[3]))) break;
    }
    if (!ReadBool(&s.hasValues)) break;
    if (s.hasValues && !ReadReals(s.values)) break;
    internalShaderCount = record_ + 1;
  }
  return CheckReadProgress();
}

int32_t Loader::ReadMaterials() {
  const int32_t count = trailerCounts[COUNT_SHADER_C4D];   // never above the shader count
  VEXAL_CHECK(BeginSection("material parameters", materialTextures, count));
  VEXAL_CHECK(AllocateTable(materials, count));
  for (record_ = 0; record_ < count; ++record_) {
    MaterialRecord& m = materials[record_];
    materialCount = record_ + 1;
    // Returns at once on an error, which is why this loop needs no error test in its condition.
    VEXAL_CHECK(ReadParamBlock(&m));
    assert(record_ < shaderCount);   // the trailer check keeps the blocks within the shaders
    // The block itself stores no name. Block i belongs to shader i, and a longer name is shortened
    // to the material's field.
    if (!CopyUtf8Bounded(shaders[record_].name, m.name, kMaterialNameField)) {
      NoteAllocationError(0, __FILE__, __LINE__);
      Reject(HOST_FILEERROR_OUTOFMEMORY, "out of memory for the material's name");
      return HOST_FILEERROR_OUTOFMEMORY;
    }
    m.headerValue = materialHeaderValue;
  }
  return CheckReadProgress();
}

int32_t Loader::ReadClasses() {
  const int32_t count = trailerCounts[COUNT_CLASS];
  VEXAL_CHECK(BeginSection("classes", classes, count));
  for (record_ = 0; record_ < count && HostFileGetError(file_) == 0; ++record_) {
    ClassRecord& c = classes[record_];
    // Formats before 2.12 store no class type. The -1 then matches none of the types that
    // ReadElements compares with.
    c.classType = -1;
    if (version >= SCENE_VERSION_212 && !ReadInt(&c.classType)) break;
    if (!ReadString(&c.name, -1)) break;
    classCount = record_ + 1;
  }
  return CheckReadProgress();
}

int32_t Loader::ReadStories() {
  const int32_t count = trailerCounts[COUNT_STORY];
  VEXAL_CHECK(BeginSection("stories", stories, count));
  for (record_ = 0; record_ < count && HostFileGetError(file_) == 0; ++record_) {
    StoryRecord& s = stories[record_];
    if (!ReadInt(&s.value) || !ReadString(&s.name, -1) || !ReadReal(&s.reservedReals[0]) ||
        !ReadReal(&s.reservedReals[1]))
      break;
    storyCount = record_ + 1;
  }
  return CheckReadProgress();
}

int32_t Loader::ReadLayers() {
  const int32_t count = trailerCounts[COUNT_LAYER];
  VEXAL_CHECK(BeginSection("layers", layers, count));
  for (record_ = 0; record_ < count && HostFileGetError(file_) == 0; ++record_) {
    if (!ReadString(&layers[record_].name, -1)) break;
    layerCount = record_ + 1;
  }
  return CheckReadProgress();
}

int32_t Loader::ReadElements() {
  const int32_t count = trailerCounts[COUNT_ELEMENT];
  const double scale = options_->scale;
  VEXAL_CHECK(BeginSection("elements", elements, count));
  for (record_ = 0; record_ < count && HostFileGetError(file_) == 0; ++record_) {
    ElementRecord& e = elements[record_];
    // Compared with the records read so far, which makes the classes lookup a few lines below
    // valid without a further check.
    if (!ReadIndex(&e.layerIndex, layerCount, false, "layer") ||
        !ReadIndex(&e.classIndex, classCount, false, "class") ||
        !ReadIndex(&e.storyIndex, storyCount, false, "story"))
      break;
    if (version >= SCENE_VERSION_250 && !ReadString(&e.elementId, -1)) break;
    e.instanceGroup = -1;
    if (!ReadBool(&e.placed)) break;
    const int32_t classType = classes[e.classIndex].classType;
    // Only a placed element stores a name, position and sizes. For the others the two flags in the
    // else branch are derived from the class type.
    if (e.placed) {
      double p1 = 0, p2 = 0, p3 = 0, degrees = 0;
      if (!ReadString(&e.objectName, -1) || !ReadReal(&p1) || !ReadReal(&p2) || !ReadReal(&p3) ||
          !ReadReal(&degrees) || !ReadReal(&e.refSizeX) || !ReadReal(&e.refSizeY) || !ReadBool(&e.mirrored) ||
          !ReadReal(&e.placedSizeX) || !ReadReal(&e.placedSizeY) || !ReadReal(&e.refSizeZ))
        break;
      e.placedSizeZ = e.refSizeZ;
      if (version > SCENE_VERSION_206 && !ReadReal(&e.placedSizeZ)) break;
      // Up to version code 20499 the ID is stored here, among the placement values; from 2.50 on
      // it comes before the placed flag and has been read above, for unplaced elements too.
      if (version >= SCENE_VERSION_211 && version <= 20499 && !ReadString(&e.elementId, -1)) break;
      // Formats before 2.20 do not store this flag and count as having it set.
      e.reservedElementFlag = true;
      if (version >= SCENE_VERSION_220 && !ReadBool(&e.reservedElementFlag)) break;
      // The second and third stored coordinates are exchanged, as in the bounding box: stored 1,
      // 2, 3 with scale 10 gives x 10, y 30, z 20.
      e.x = p1 * scale;
      e.y = p3 * scale;
      e.z = p2 * scale;
      e.angle = degrees * kDegToRad;
      e.refSizeX *= scale;
      e.refSizeY *= scale;
      e.refSizeZ *= scale;
      e.placedSizeX *= scale;
      e.placedSizeY *= scale;
      e.placedSizeZ *= scale;
      e.classFlag = false;
      e.hasLights = false;
    } else {
      e.classFlag = classType == 4 || classType == 5 || classType == 44;
      e.objectName = HostString::Empty();
      // ReadLights may later set this for other elements too, since from 2.20 on a light can name
      // its element.
      e.hasLights = classType == 7;
    }
    elementCount = record_ + 1;
  }
  return CheckReadProgress();
}

// Points and normals: three reals each, scaled (1 for normals). Records of a fixed size
// are read a progress step at a time, in one read each, and then converted.
template <class Real>
int32_t Loader::ReadVectors(RecordTable<HostVector>& table, int32_t count, double scale, int32_t* stored) {
  constexpr int64_t kRecordBytes = 3 * sizeof(Real);
  Real chunk[3 * kProgressStep];
  for (record_ = 0; record_ < count;) {
    VEXAL_CHECK(CheckReadProgress());
    // The last step takes what remains: 2500 records are read as 1000, 1000 and 500.
    const int32_t wanted = std::min(kProgressStep, count - record_);
    // The division drops a record cut off at its end: 11,990 of the 12,000 bytes wanted for 1000
    // float records give 999 whole ones, which are kept.
    const int32_t whole = static_cast<int32_t>(HostFileReadBytes(file_, chunk, wanted * kRecordBytes) / kRecordBytes);
    for (int32_t i = 0; i < whole; ++i)
      table[record_ + i] = Scaled(chunk[3 * i], chunk[3 * i + 1], chunk[3 * i + 2], scale);
    // Moves past the whole records first, so the message below names the first record that is
    // missing.
    record_ += whole;
    *stored = record_;
    // The break is needed for the loop to end, since a further read at the same place might yield
    // nothing and record_ would stop advancing.
    if (whole < wanted) {
      Fail("cannot read a value");
      break;
    }
  }
  return CheckReadProgress();
}

// The four bulk sections: side by side when the file is large enough and sound, else
// (and to report what is wrong with them) one after the other.
int32_t Loader::ReadGeometry() {
  // Kept because the side-by-side reader may move the file position before it declines; the reads
  // one after the other have to begin at exactly this place.
  const int64_t start = HostFileGetPosition(file_);
  GeometryLayout layout;
  layout.start = start;
  layout.dataEnd = length_ - TrailerSize();
  layout.length = length_;
  layout.points = trailerCounts[COUNT_POINT];
  layout.uvws = trailerCounts[COUNT_UVW];
  layout.normals = trailerCounts[COUNT_NORMAL];
  layout.polygons = trailerCounts[COUNT_POLYGON];
  layout.realSize = RealSize();
  layout.scale = options_->scale;
  layout.uvScale = options_->uvScale;
  GeometryReader reader(file_, this, progress_, threads_);
  switch (reader.Read(layout)) {
    case GeometryReader::Outcome::Stopped: return HOST_FILEERROR_USERBREAK;
    case GeometryReader::Outcome::Read: {
      sideBySide_ = true;
      const GeometryReader::Summary& s = reader.summary();
      // The tables are taken as full, so storing one more record through StoreUvw or StorePolygon
      // would have to grow them first.
      uvwCapacity_ = uvwCount;
      polygonCapacity_ = polygonCount;
      if (s.shortEntryRecord >= 0) {
        // NoteShortEntry is given only the corner count, so the section and record it belongs to
        // are set before the call.
        section_ = s.shortEntryInUvws ? "uvw" : "polygons";
        record_ = s.shortEntryRecord;
        NoteShortEntry(s.shortEntryCorners);
      }
      // Puts the place and the file position where the reads one after the other would have left
      // them; the lights are read from here.
      section_ = "polygons";
      record_ = layout.polygons;
      HostFileSeek(file_, s.end);
      return CheckReadProgress();
    }
    case GeometryReader::Outcome::Declined: break;
  }
  HostFileSeek(file_, start);
  // Polygons have to come last, since ReadPolygons checks its point indices against pointCount.
  VEXAL_CHECK(ReadPoints());
  VEXAL_CHECK(ReadUvws());
  VEXAL_CHECK(ReadNormals());
  return ReadPolygons();
}

int32_t Loader::ReadPoints() {
  const int32_t count = trailerCounts[COUNT_POINT];
  VEXAL_CHECK(BeginSection("points", points, count));
  return realsAreDouble ? ReadVectors<double>(points, count, options_->scale, &pointCount)
                        : ReadVectors<float>(points, count, options_->scale, &pointCount);
}

int32_t Loader::ReadNormals() {
  const int32_t count = trailerCounts[COUNT_NORMAL];
  VEXAL_CHECK(BeginSection("normals", normals, count));
  // Normals are directions, so the import scale must not change their length.
  return realsAreDouble ? ReadVectors<double>(normals, count, 1.0, &normalCount)
                        : ReadVectors<float>(normals, count, 1.0, &normalCount);
}

// Grows a table that fan triangulation may overfill: doubling, but never beyond what
// the bytes left can still fill at `bytesPerRecord` each.
template <class T>
bool Loader::GrowTable(RecordTable<T>& table, int32_t* capacity, int32_t used, int64_t bytesPerRecord) {
  // Suppose 3000 records are in use and the table is full, with 4000 bytes left at 8 bytes per
  // record. Doubling asks for 6000, but the file can supply at most 500 more, so the new size is
  // 3000 + 500 + 1 = 3501. The extra one is room for the record in hand, whose bytes may already
  // have been read.
  int64_t wanted = std::max<int64_t>(static_cast<int64_t>(*capacity) * 2, 1024);
  wanted = std::min<int64_t>(wanted, static_cast<int64_t>(used) + BytesLeft() / bytesPerRecord + 1);
  wanted = std::min<int64_t>(wanted, std::numeric_limits<int32_t>::max());
  // The size can fail to rise only at the int32_t limit; that is reported like missing memory, as
  // the record has no place in either case.
  if (wanted <= used || !table.Grow(static_cast<int32_t>(wanted), used)) {
    NoteAllocationError(0, __FILE__, __LINE__);
    return Reject(HOST_FILEERROR_OUTOFMEMORY, "out of memory for %lld records", static_cast<long long>(wanted));
  }
  *capacity = static_cast<int32_t>(wanted);
  return true;
}

// The records a section of fans will store: one for a triangle or a quad, n - 2 for a
// polygon of n corners, none for fewer than three. Only the corner counts are read, and
// nothing is reported: a record that does not fit ends the walk, and the section's own
// read reports it there. The table is then sized once instead of grown and copied.
int32_t Loader::CountStoredRecords(int32_t count, int32_t headBytes, int64_t cornerBytes) {
  const int64_t start = HostFileGetPosition(file_);
  const int64_t dataEnd = length_ - TrailerSize();
  int64_t stored = 0;
  // `at` moves from entry to entry without reading the corners. Entries of 3, 4, 6 and 2 corners
  // add 1 + 1 + 4 + 0 = 6 records. For a polygon the head is 12 bytes, so its corner count is read
  // at `at` + 8 and six corners of 4 bytes put the next entry 36 bytes further on.
  for (int64_t at = start, i = 0; i < count; ++i) {
    int32_t n = 0;
    // The corner count is the last value of the record's head.
    if (headBytes > dataEnd - at || !HostFileSeek(file_, at + headBytes - 4) || !HostFileReadInt32(file_, &n)) break;
    const int64_t end = EntryEnd(at + headBytes, n, cornerBytes, dataEnd);
    if (end < 0) break;
    stored += StoredFor(n);
    at = end;
  }
  // Returns to the first entry, as the section's own read starts from the current position.
  HostFileSeek(file_, start);
  return static_cast<int32_t>(std::min<int64_t>(stored, std::numeric_limits<int32_t>::max()));
}

bool Loader::StoreUvw(const UvwCorner* corners, int32_t n) {
  // The size of one corner is passed as the bytes per record, because in a fan one further corner
  // yields one further triangle. The table grows before the reference below is taken, since
  // growing may move the records.
  if (uvwCount == uvwCapacity_ && !GrowTable(uvws, &uvwCapacity_, uvwCount, 2 * RealSize())) return false;
  UvwRecord& r = uvws[uvwCount++];
  r.cornerCount = n;
  for (int32_t i = 0; i < n; ++i) r.corners[i] = corners[i];
  return true;
}

int32_t Loader::ReadUvws() {
  const int32_t count = trailerCounts[COUNT_UVW];
  // The capacity comes from the corner counts and not from the trailer, which counts entries: one
  // entry of six corners needs four records.
  uvwCapacity_ = CountStoredRecords(count, 4, 2 * RealSize());
  VEXAL_CHECK(BeginSection("uvw", uvws, uvwCapacity_));
  VEXAL_CHECK(realsAreDouble ? ReadUvwEntries<double>(count) : ReadUvwEntries<float>(count));
  // Also returns the errors of a read that broke off, because ReadUvwEntries itself returns 0
  // after a break and leaves only the mark on the file.
  return CheckReadProgress();
}

template <class Real>
int32_t Loader::ReadUvwEntries(int32_t count) {
  const double uvScale = options_->uvScale;
  // The second coordinate changes sign: with a scale of 1, a stored pair of 0.25 and 0.75 becomes
  // 0.25 and -0.75.
  auto readCorner = [&](UvwCorner* c) {
    double u, v;
    if (!ReadRealAs<Real>(&u) || !ReadRealAs<Real>(&v)) return false;
    *c = UvwCorner{u * uvScale, -(v * uvScale)};
    return true;
  };
  auto store = [&](const UvwCorner* corners, int32_t n, bool) { return StoreUvw(corners, n); };
  for (record_ = 0; record_ < count; ++record_) {
    if (uvwCount % kProgressStep == 0) VEXAL_CHECK(CheckReadProgress());
    int32_t m = 0;
    if (!ReadInt(&m)) break;
    // Tested before any corner is read, so a damaged count is reported as such and not as a failed
    // read far into the data.
    if (!CornersFit(m, 2 * static_cast<int64_t>(sizeof(Real)))) {
      Fail("corner count does not fit the file");
      break;
    }
    // Reads the corners through readCorner and passes finished records to store, so uvwCount can
    // end above or below the number of entries.
    if (!DecodeEntry<UvwCorner>(m, readCorner, store)) break;
    // Such an entry is not an error yet. It is only remembered, for CheckAllRead to name if bytes
    // are left over at the end.
    if (IsShortEntry(m)) NoteShortEntry(m);
  }
  return 0;
}

bool Loader::AddCounts(int32_t* polys, int32_t* corners, int32_t n) {
  // Tested before either counter changes, so the two move together or not at all. The limit is
  // reduced by n instead of adding n to the counter, as the sum itself could overflow.
  if (*corners > std::numeric_limits<int32_t>::max() - n) return Fail("too many corners");
  *polys += 1;
  *corners += n;
  return true;
}

bool Loader::StorePolygon(int32_t shader, int32_t element, const int32_t* indices, int32_t n) {
  // Four bytes per record, because one further point index in a fan yields one further triangle.
  if (polygonCount == polygonCapacity_ && !GrowTable(polygons, &polygonCapacity_, polygonCount, 4)) return false;
  assert(shader >= 0 && shader < shaderCount && element >= 0 && element < elementCount);
  // The total goes first and is the only step here that may refuse the polygon; a refusal leaves
  // the element and shader counters untouched.
  if (!AddCounts(&polygonCount, &cornerTotal, n)) return false;
  // No counter exceeds the total, which just fitted; the indices were checked on reading.
  [[maybe_unused]] bool fits = true;
  ForEachElementCounter(*this, element, [&](int32_t& polygonCounter, int32_t& cornerCounter) {
    fits &= AddCounts(&polygonCounter, &cornerCounter, n);
  });
  fits &= AddCounts(&shaders[shader].polygonCounter, &shaders[shader].cornerCounter, n);
  assert(fits);
  // AddCounts has already raised polygonCount, so the new record is the one before it.
  PolygonRecord& r = polygons[polygonCount - 1];
  r.shaderIndex = shader;
  r.elementIndex = element;
  r.cornerCount = n;
  for (int32_t i = 0; i < n; ++i) r.points[i] = indices[i];
  return true;
}

int32_t Loader::ReadPolygons() {
  const int32_t count = trailerCounts[COUNT_POLYGON];
  // The head is 12 bytes, made of shader index, element index and corner count, and a corner is a
  // 4-byte point index.
  polygonCapacity_ = CountStoredRecords(count, 12, 4);
  VEXAL_CHECK(BeginSection("polygons", polygons, polygonCapacity_));
  // Checking the indices as they are read means the stored polygons refer only to points that
  // exist.
  auto readPoint = [&](int32_t* v) { return ReadIndex(v, pointCount, false, "point"); };
  for (record_ = 0; record_ < count; ++record_) {
    if (polygonCount % kProgressStep == 0) VEXAL_CHECK(CheckReadProgress());
    int32_t s = 0, e = 0, n = 0;
    if (!ReadIndex(&s, shaderCount, false, "shader") || !ReadIndex(&e, elementCount, false, "element") ||
        !ReadInt(&n))
      break;
    if (!CornersFit(n, 4)) {
      Fail("corner count does not fit the file");
      break;
    }
    // Captures the shader and element of the entry, so the triangles of one fan carry the same two
    // indices.
    auto store = [&](const int32_t* indices, int32_t corners, bool fanned) {
      if (!StorePolygon(s, e, indices, corners)) return false;
      // Adds 1 only for a triangle cut from a larger polygon: an entry of six corners adds 4, a
      // quad adds 0.
      fanTriangleCount += fanned;
      return true;
    };
    if (!DecodeEntry<int32_t>(n, readPoint, store)) break;
    if (IsShortEntry(n)) NoteShortEntry(n);
  }
  return CheckReadProgress();
}

int32_t Loader::ReadLights() {
  const int32_t count = trailerCounts[COUNT_LIGHT];
  const double scale = options_->scale;
  VEXAL_CHECK(BeginSection("lights", lights, count));
  const bool v220 = version >= SCENE_VERSION_220;
  for (record_ = 0; record_ < count && HostFileGetError(file_) == 0; ++record_) {
    LightRecord& l = lights[record_];
    l.elementIndex = -1;
    if (v220) {
      // A light may stand alone, so -1 is accepted; the flag below is then set on no element.
      if (!ReadIndex(&l.elementIndex, elementCount, true, "element")) break;
      if (l.elementIndex >= 0) elements[l.elementIndex].hasLights = true;
    }
    int32_t type = 0;
    if (!ReadInt(&type)) break;
    // Any stored type other than 0 and 2 becomes an omni light, so an unknown value does not end
    // the read.
    l.lightType = type == 0 ? LIGHT_TYPE_PARALLEL : type == 2 ? LIGHT_TYPE_SPOT : LIGHT_TYPE_OMNI;
    if (!ReadString(&l.name, -1)) break;
    l.nameNumber = -1;
    if (v220 && !ReadInt(&l.nameNumber)) break;
    if (version >= 20002 && version <= 20199) {
      // These two integers are not kept, but they have to be read to reach the next field.
      int32_t unused = 0;
      if (!ReadInt(&unused) || !ReadInt(&unused)) break;
    }
    if (v220) {
      double v[9] = {};
      if (!ReadReals(v)) break;
      // The nine reals are colour, position and target, in that order. Only the last six are
      // lengths and take the scale.
      l.red = v[0];
      l.green = v[1];
      l.blue = v[2];
      l.x = v[3] * scale;
      l.y = v[4] * scale;
      l.z = v[5] * scale;
      l.targetX = v[6] * scale;
      l.targetY = v[7] * scale;
      l.targetZ = v[8] * scale;
    } else {
      HostVector position, colour;
      if (!ReadPointIndex(&position, "light position point") || !ReadPointIndex(&colour, "light colour point")) break;
      l.x = position.x;
      l.y = position.y;
      l.z = position.z;
      // The colour was stored as a point and scaled with the points.
      const double unscale = scale != 0.0 ? scale : 1.0;
      // With scale 10, a red of 0.5 became 5 in the points table and is divided back to 0.5. A
      // scale of 0 is replaced by 1 to avoid a division by zero.
      l.red = colour.x / unscale;
      l.green = colour.y / unscale;
      l.blue = colour.z / unscale;
    }
    if (!ReadInt(&l.shadowType) || !ReadReal(&l.brightness)) break;
    if (version > SCENE_VERSION_201) {
      double inner = 0, outer = 0;
      if (!ReadReal(&l.spotLength) || !ReadReal(&inner) || !ReadReal(&outer) || !ReadReal(&l.reservedLightValue) ||
          !ReadReal(&l.innerDistance) || !ReadReal(&l.outerDistance) || !ReadReal(&l.falloff))
        break;
      l.innerAngle = inner * kDegToRad;
      l.outerAngle = outer * kDegToRad;
      // Lengths take the import scale and the two angles become radians; brightness and falloff
      // keep their stored values.
      l.spotLength *= scale;
      l.innerDistance *= scale;
      l.outerDistance *= scale;
    }
    if (v220) {
      // On an error this leaves before lightCount is raised. The block already belongs to the
      // light's table entry and is freed by the model's destructor.
      VEXAL_CHECK(ReadParamBlock(&l.params));
    } else {
      HostVector target;
      // Formats before 2.20 have no parameter block; a point index for the target stands in its
      // place.
      if (!ReadPointIndex(&target, "light target point")) break;
      l.targetX = target.x;
      l.targetY = target.y;
      l.targetZ = target.z;
    }
    l.instanceGroup = -1;
    lightCount = record_ + 1;
  }
  return CheckReadProgress();
}

int32_t Loader::ReadCameraSets() {
  const int32_t count = trailerCounts[COUNT_CAMERASET];
  VEXAL_CHECK(BeginSection("camera sets", cameraSets, count));
  for (record_ = 0; record_ < count && HostFileGetError(file_) == 0; ++record_) {
    if (!ReadString(&cameraSets[record_], -1)) break;
    cameraSetCount = record_ + 1;
  }
  return CheckReadProgress();
}

int32_t Loader::ReadCameras() {
  const int32_t count = trailerCounts[COUNT_CAMERA];
  const double scale = options_->scale;
  VEXAL_CHECK(BeginSection("cameras", cameras, count));
  for (record_ = 0; record_ < count && HostFileGetError(file_) == 0; ++record_) {
    CameraRecord& c = cameras[record_];
    if (!ReadString(&c.name, -1)) break;
    c.cameraText = HostString::Empty();
    if (version >= SCENE_VERSION_220) {
      double v[6] = {};
      if (!ReadInt(&c.nameNumber) || !ReadString(&c.cameraText, -1) || !ReadReals(v)) break;
      c.x = v[0] * scale;
      c.y = v[1] * scale;
      c.z = v[2] * scale;
      c.targetX = v[3] * scale;
      c.targetY = v[4] * scale;
      c.targetZ = v[5] * scale;
    } else {
      HostVector position, target;
      // The two points are already scaled, unlike the six reals of the newer form, which are
      // scaled above.
      if (!ReadPointIndex(&position, "camera position point") || !ReadPointIndex(&target, "camera target point"))
        break;
      c.nameNumber = -1;
      c.x = position.x;
      c.y = position.y;
      c.z = position.z;
      c.targetX = target.x;
      c.targetY = target.y;
      c.targetZ = target.z;
    }
    double fov = 0;
    if (!ReadReal(&fov)) break;
    c.fieldOfView = fov * kDegToRad;
    // Formats before 2.20 store neither a roll nor a camera set, so their cameras keep 0 and -1,
    // the value for no set.
    c.roll = 0;
    c.cameraSetIndex = -1;
    if (version >= SCENE_VERSION_220) {
      double roll = 0;
      if (!ReadReal(&roll)) break;
      c.roll = roll * kDegToRad;
      if (!ReadIndex(&c.cameraSetIndex, cameraSetCount, true, "camera set")) break;
    }
    cameraCount = record_ + 1;
  }
  return CheckReadProgress();
}

#undef VEXAL_CHECK

// --- parameter blocks --------------------------------------------------------------------

int32_t Loader::ReadParamBlock(MaterialRecord* block) {
  const char* outerSection = section_;
  const int32_t outerRecord = record_;
  // Used for materials and for lights. Returns the file's error code, which is 0 for a block that
  // is validly empty. The count is held against the bytes left before memory is requested: with
  // 1000 bytes left, at most 125 parameters are accepted.
  int32_t count = 0;
  if (!ReadInt(&count)) count = 0;
  // Each parameter takes at least its name length and its kind.
  if (count < 0 || count > BytesLeft() / 8) {
    Reject(HOST_FILEERROR_WRONG_VALUE, "parameter count %d does not fit the file", count);
    count = 0;
  }
  block->paramCount = count;
  if (count == 0) return HostFileGetError(file_);
  block->params = static_cast<ParamRecord*>(KernelAlloc(static_cast<int64_t>(count) * sizeof(ParamRecord)));
  if (!block->params) {
    // Keeps the count in step with the null pointer, so that code walking the parameters visits
    // none.
    block->paramCount = 0;
    NoteAllocationError(0, __FILE__, __LINE__);
    Reject(HOST_FILEERROR_OUTOFMEMORY, "out of memory for %d parameters", count);
    return HOST_FILEERROR_OUTOFMEMORY;
  }
  for (int32_t i = 0; i < count; ++i) {
    ParamRecord& p = block->params[i];
    if (!ReadFixedString(p.rawName, kParamNameField, -1)) break;
    // A name that cannot be parsed does not end the read. The raw name is kept and the value is
    // still read, since the next parameter starts right after it; only validCount leaves it out.
    if (ParseParamName(StringFromUtf8(p.rawName), &p.parsed)) ++block->validCount;
    if (!ReadInt(&p.kind) || !ReadParamValue(p)) break;
  }
  section_ = outerSection;
  record_ = outerRecord;
  return HostFileGetError(file_);
}

// The value of one parameter by its kind; false once the file is marked.
bool Loader::ReadParamValue(ParamRecord& p) {
  switch (p.kind) {
    case PARAM_NONE: return true;
    case PARAM_NUMBER: return ReadReal(&p.number);
    case PARAM_TEXT: return ReadFixedString(p.text, kParamTextField, -1);
    default: break;
  }
  // Every other kind, unknown ones included, is a table: texts for kind 4, numbers else.
  assert(ParamHasCells(p.kind));
  // Rows and columns come straight from the file, so nothing is allocated until the cell count has
  // passed the test below.
  if (!ReadInt(&p.rows) || !ReadInt(&p.columns)) return false;
  const int64_t cells = ParamCellCount(p);
  // A row count of 0 or less holds no cells and reads none.
  const int64_t smallest = p.kind == PARAM_TEXT_CELLS ? 4 : RealSize();
  // Compares the cells with a quotient, so no product of cells and bytes can overflow. A text cell
  // takes at least its 4-byte length: 100 x 50 text cells need 20,000 bytes to be left.
  if (cells > BytesLeft() / smallest) {
    Reject(HOST_FILEERROR_WRONG_VALUE, "parameter table of %d x %d cells does not fit the file", p.rows, p.columns);
    p.rows = 0;   // no cells are held
    return false;
  }
  if (cells == 0) return true;
  p.cells = static_cast<ParamCell*>(KernelAlloc(cells * static_cast<int64_t>(sizeof(ParamCell))));
  if (!p.cells) {
    // With no rows the record claims no cells, which matches its null pointer.
    p.rows = 0;
    NoteAllocationError(0, __FILE__, __LINE__);
    return Reject(HOST_FILEERROR_OUTOFMEMORY, "out of memory for %lld parameter cells", static_cast<long long>(cells));
  }
  for (int64_t c = 0; c < cells; ++c) {
    const bool read = p.kind == PARAM_TEXT_CELLS ? ReadFixedString(p.cells[c].text, kParamTextField, -1)
                                                 : ReadReal(&p.cells[c].number);
    // The cells read so far stay with the record, because p.cells already points to the block.
    if (!read) return false;
  }
  return true;
}
