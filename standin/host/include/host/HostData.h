// The host's values, containers, custom data and plug-in preferences. Nodes and
// documents are in HostObjects.h, which this header brings in at its end.
//
// HostValue is a tagged value (nil, bool, int32, int64, float, vector, string,
// path, container, custom data, pointer, link). HostContainer maps int32 ids to values
// and keeps insertion order, like the host's own containers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/HostString.h"
#include "vexc4d_HashIndex.h"

struct HostVector {
  double x = 0, y = 0, z = 0;
};

// Custom data types.
constexpr int32_t HOST_CUSTOMDATA_GRADIENT = 1000481;
constexpr int32_t HOST_CUSTOMDATA_SPLINE = 1009060;

// Base of custom data held by values (gradients, splines). Copies are deep.
class HostCustomData {
 public:
  virtual ~HostCustomData() = default;
  virtual int32_t Type() const = 0;
  virtual std::unique_ptr<HostCustomData> Clone() const = 0;
  virtual bool Equals(const HostCustomData& other) const = 0;
};

class HostContainer;

// Link: a weak reference to a node, held as the node's serial (HostObjects.h).
enum class HostValueType : int32_t { Nil, Bool, Int, Int64, Float, Vector, String, Path, Container, CustomData, Pointer, Link };

class HostValue {
 public:
  HostValue();
  HostValue(const HostValue& other);
  HostValue& operator=(const HostValue& other);
  ~HostValue();

  HostValueType Type() const { return type_; }
  void SetNil();
  void SetBool(bool v);
  void SetInt(int32_t v);
  void SetInt64(int64_t v);
  void SetFloat(double v);
  void SetVector(const HostVector& v);
  void SetString(const HostString& v);
  void SetPath(const HostPath& v);
  void SetContainer(const HostContainer& v);
  void SetCustomData(const HostCustomData& v);   // stores a deep copy
  void SetPointer(void* v);
  void SetLink(uint64_t serial);   // 0: a link to nothing

  bool GetBool() const;          // converting getters: 0 / empty when the type differs
  int32_t GetInt() const;
  int64_t GetInt64() const;
  double GetFloat() const;
  HostVector GetVector() const;
  HostString GetString() const;
  HostPath GetPath() const;
  const HostContainer* GetContainer() const;
  HostContainer* GetContainerWritable();
  const HostCustomData* GetCustomData() const;
  HostCustomData* GetCustomDataWritable();
  void* GetPointer() const;
  uint64_t GetLinkSerial() const;  // 0 unless a link
  bool Equals(const HostValue& other) const;

 private:
  HostValueType type_ = HostValueType::Nil;
  int64_t i_ = 0;
  double f_ = 0;
  HostVector v_;
  HostString s_;
  std::string path_;
  HostPathSpelling pathSpelling_ = HostPathSpelling::Native;
  std::unique_ptr<HostContainer> c_;
  std::unique_ptr<HostCustomData> cd_;
  void* p_ = nullptr;
};

HostValue* HostValueAlloc();
void HostValueFree(HostValue* v);
HostValue* HostValueCopy(const HostValue* v);
bool HostValueEquals(const HostValue* a, const HostValue* b);
void HostValueSetVector(HostValue* v, const HostVector& x);
void HostValueSetPath(HostValue* v, const HostPath& x);
void HostValueSetContainer(HostValue* v, const HostContainer* x);
void HostValueSetCustomData(HostValue* v, int32_t type, const HostCustomData* data);
const HostCustomData* HostValueGetCustomData(const HostValue* v, int32_t type);
HostString HostValueGetString(const HostValue* v);
const HostContainer* HostValueGetContainer(const HostValue* v);

class HostContainer {
 public:
  explicit HostContainer(int32_t id = 0) : id_(id) {}
  int32_t Id() const { return id_; }
  void SetId(int32_t id) { id_ = id; }
  bool Has(int32_t id) const;
  const HostValue* Find(int32_t id) const;
  HostValue* FindWritable(int32_t id);
  void Set(int32_t id, const HostValue& v);   // replaces in place, else appends
  bool Remove(int32_t id);
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // Room for `count` entries in all, so that filling a container of a known size does
  // not copy the entries it holds as it grows.
  void Reserve(int32_t count) { entries_.reserve(count > 0 ? static_cast<size_t>(count) : 0); }
  int32_t IdAt(int32_t index) const;
  const HostValue& ValueAt(int32_t index) const;
  // Menus repeat ids (one command entry per command), so these work by place:
  // the entry at `index` (null outside), and an insertion at `index` (clipped to
  // 0 .. Count) whether or not the id is present already.
  HostValue* ValueAtWritable(int32_t index) {
    return index >= 0 && index < Count() ? &entries_[static_cast<size_t>(index)].second : nullptr;
  }
  void InsertAt(int32_t index, int32_t id, const HostValue& v);
  void Clear();
  bool operator==(const HostContainer& other) const;

 private:
  int32_t PositionOf(int32_t id) const;  // of the id's first entry; -1 when it has none
  void Append(int32_t id, const HostValue& v);
  void Reindex();

  int32_t id_;
  std::vector<std::pair<int32_t, HostValue>> entries_;
  // Once a container holds more than a few dozen entries, its ids by their hash, so
  // that filling a large one is not a scan per entry; copies stay right as they copy
  // the positions with the entries.
  HashIndex index_;
};

HostContainer* HostContainerAlloc(int32_t id);
void HostContainerFree(HostContainer* c);
void HostContainerInit(HostContainer* c, int32_t id);   // empties it
bool HostContainerHas(const HostContainer* c, int32_t id);
bool HostContainerRemove(HostContainer* c, int32_t id);
void HostContainerSetBool(HostContainer* c, int32_t id, bool v);
void HostContainerSetInt(HostContainer* c, int32_t id, int32_t v);
void HostContainerSetInt64(HostContainer* c, int32_t id, int64_t v);
void HostContainerSetFloat(HostContainer* c, int32_t id, double v);
void HostContainerSetVector(HostContainer* c, int32_t id, const HostVector& v);
void HostContainerSetString(HostContainer* c, int32_t id, const HostString& v);
void HostContainerSetPath(HostContainer* c, int32_t id, const HostPath& v);
void HostContainerSetContainer(HostContainer* c, int32_t id, const HostContainer* v);
void HostContainerSetPointer(HostContainer* c, int32_t id, void* v);
void HostContainerSetValue(HostContainer* c, int32_t id, const HostValue* v);
// Getters return `def` when the id is missing or holds another type.
bool HostContainerGetBool(const HostContainer* c, int32_t id, bool def);
int32_t HostContainerGetInt(const HostContainer* c, int32_t id, int32_t def);
int64_t HostContainerGetInt64(const HostContainer* c, int32_t id, int64_t def);
double HostContainerGetFloat(const HostContainer* c, int32_t id, double def);
HostVector HostContainerGetVector(const HostContainer* c, int32_t id);
HostString HostContainerGetString(const HostContainer* c, int32_t id, const HostString& def);
HostPath HostContainerGetPath(const HostContainer* c, int32_t id);
void* HostContainerGetPointer(const HostContainer* c, int32_t id);
const HostValue* HostContainerGetValue(const HostContainer* c, int32_t id);
const HostContainer* HostContainerGetContainerRef(const HostContainer* c, int32_t id);   // null when missing
HostContainer* HostContainerGetWritableContainer(HostContainer* c, int32_t id);        // null when missing
int32_t HostContainerGetIdAt(const HostContainer* c, int32_t index);                     // -1 past the end
void HostContainerCopyInto(const HostContainer* from, HostContainer* to);

// A parameter descriptor: up to three levels, {id, 0, 0} for a plain parameter.
struct HostDescriptorId {
  int32_t id1 = 0, id2 = 0, id3 = 0;
};
bool HostContainerSetParameter(HostContainer* c, const HostDescriptorId& id, const HostValue* v);

// --- gradients and splines -------------------------------------------------------
struct HostGradientKnot {
  HostVector colour{1.0, 1.0, 1.0};
  double brightness = 1.0;
  double position = 0.0;
  double bias = 0.5;
  int32_t index = 0;
  int32_t interpolation = 2;
};

class HostGradient final : public HostCustomData {
 public:
  int32_t Type() const override { return HOST_CUSTOMDATA_GRADIENT; }
  std::unique_ptr<HostCustomData> Clone() const override;
  bool Equals(const HostCustomData& other) const override;

  std::vector<HostGradientKnot> knots;
  HostContainer data;                     // settings by id (interpolation 1000, ...)
  std::unique_ptr<HostGradient> alpha;    // the alpha gradient, when made
};

HostGradient* HostGradientAlloc();
void HostGradientFree(HostGradient* g);
// Appends the knot as given; returns its place in the list (-1 without a gradient).
int32_t HostGradientInsertKnot(HostGradient* g, const HostGradientKnot& knot);
bool HostGradientSetData(HostGradient* g, int32_t id, const HostValue* v);
HostGradient* HostGradientGetAlpha(HostGradient* g);   // made empty on first use

// Knot interpolation of a spline curve.
enum HostSplineInterpolation : int32_t { HOST_SPLINE_INTERP_SPLINE = 0, HOST_SPLINE_INTERP_LINEAR = 1, HOST_SPLINE_INTERP_CUBIC = 2 };

struct HostSplineKnot {
  HostVector position;
  int32_t flags = 0;
  HostVector tangentLeft;
  HostVector tangentRight;
  int32_t interpolation = 0;
};

class HostSpline final : public HostCustomData {
 public:
  int32_t Type() const override { return HOST_CUSTOMDATA_SPLINE; }
  std::unique_ptr<HostCustomData> Clone() const override;
  bool Equals(const HostCustomData& other) const override;

  double rangeMin = 0.0, rangeMax = 1.0;   // x range the knots are laid across
  std::vector<HostSplineKnot> knots;
};

HostSpline* HostSplineAlloc();
void HostSplineFree(HostSpline* s);
// n knots laid evenly from rangeMin to rangeMax along the diagonal (x = y), with
// zero tangents and linear interpolation; n = 1 gives one knot at rangeMin.
// False (and the knots unchanged) for n < 1.
bool HostSplineMakeLinear(HostSpline* s, int32_t n);
HostSplineKnot* HostSplineGetKnot(HostSpline* s, int32_t i);   // null outside 0 .. n - 1

// --- layer lists ------------------------------------------------------------------------
// A layer shader's list of layers (custom data 1011131), as documents of the document
// kit hold it. A layer has a type (1 folder, 2 shader, 3 .. 10 effects), an id, an
// enabled flag and its own parameters; a shader layer links its shader (a node
// serial), a colorize layer may hold a gradient, a folder a list of its children.
constexpr int32_t HOST_CUSTOMDATA_LAYERLIST = 1011131;

class HostLayerList;
struct HostLayerListEntry {
  int32_t type = 0;
  int32_t id = 0;
  bool enabled = true;
  HostContainer data;
  bool hasLink = false;                       // shader layers
  uint64_t linkSerial = 0;                    // 0: a link to nothing
  bool hasGradient = false;                   // colorize layers
  std::unique_ptr<HostGradient> gradient;     // null: none set
  bool hasChildren = false;                   // folders
  std::unique_ptr<HostLayerList> children;    // null: none set
};

class HostLayerList final : public HostCustomData {
 public:
  int32_t Type() const override { return HOST_CUSTOMDATA_LAYERLIST; }
  std::unique_ptr<HostCustomData> Clone() const override;
  bool Equals(const HostCustomData& other) const override;

  std::vector<HostLayerListEntry> layers;
};

// --- plug-in preferences -----------------------------------------------------------
// The container the host keeps for a plug-in id; null when it holds none.
HostContainer* HostGetPluginPrefs(int32_t pluginId);
// Stores a copy as the plug-in's preferences (replacing what was there).
void HostSetPluginPrefs(int32_t pluginId, const HostContainer* prefs);
// The host program keeps these containers in preferences.json of the preferences folder
// (HostFolders.h) from one run to the next, reading and writing it while it holds the
// lock on preferences.json.lock beside it. Loading replaces the containers held with the
// file's and remembers them. Saving writes back only the entries this run set or removed
// in each plug-in's container, merged into what the file holds by then, so that what
// another run saved meanwhile stays (a sub-container the file did not hold, added past
// every id before it as a new record is, whose id another run took for a different one
// meanwhile, moves on to the next free id); a run that changed nothing leaves the file
// as it is.
// The file is written whole, private to the user (0600), beside it and renamed into
// place; links are kept as null. A damaged file is moved to the first free name of
// .damaged, .damaged-2, ... with a note and nothing is loaded from it; a file that
// cannot be read for want of memory (or of the lock) is kept, the defaults are used and
// this run saves nothing. Both add what the user should hear to `notes`, saying once per
// run that the folder is open to others.
void HostLoadPreferences(std::vector<std::string>* notes);
bool HostSavePreferences(std::vector<std::string>* notes);
// preferences.json, its lock file and texture-folders.json (below), where they are or
// would be (no folder is made for them); none when there is no preferences folder.
std::vector<HostPath> HostPreferencesFiles();

// --- the texture folders this user's imports used ---------------------------------------
// An import records the texture folder it used on its root's tag, and a GLB save takes a
// document's images from it. A document is anyone's file and so is the folder it names:
// it counts only where one of this user's own imports used it, in this run (noted as the
// action ends, HostImportFolders) or in an earlier one. The host program keeps the most
// recent kTextureFoldersKept of them, each by its real place (absolute, links resolved),
// in texture-folders.json of the preferences folder, read and merged under the
// preferences' lock and written whole, private, beside it and renamed into place. The
// list is read as anyone's file: one that cannot be used is moved aside (.damaged, as
// the preferences are) with one note, and only this run's folders count.
inline constexpr size_t kTextureFoldersKept = 256;
class HostDocument;
void HostLoadTextureFolders(std::vector<std::string>* notes);
// Writes the folders this run noted into the list; true when there was nothing to write
// or it is written.
bool HostSaveTextureFolders(std::vector<std::string>* notes);
// Whether `real`, a real path, is a texture folder one of this user's imports used.
bool HostTextureFolderIsUsers(const std::string& real);
// Calls `each` with the texture folder each import recorded on its root's tag in `doc`.
void HostForEachRecordedTextureFolder(const HostDocument& doc, const std::function<void(const HostPath&)>& each);

// What the open documents' import tags name before an action, to tell the folders the
// action's imports record from those a loaded document brought: a folder counts as this
// run's only where no open document named it before, by its text or its real place
// (an update that records the very folder the document named, or a failed one that puts
// the earlier tag back, adds nothing).
class HostImportFolders {
 public:
  HostImportFolders();
  // Notes, as this user's, each folder the open documents name now and named not before.
  void NoteNewOnes() const;

 private:
  std::vector<std::string> before_;  // native texts and real places, sorted
};

// --- memory statistics ------------------------------------------------------------------
// Fills ids 1 (in use), 2 (peak), 3 (total allocations), 4 (current allocations),
// 5 (texture buffers), 6 (vertex buffers) as int64 values.
bool HostGetMemoryStatistics(HostContainer* out);

// --- dialogs: the parts the base library reaches -------------------------------------------
constexpr int32_t HOST_CUSTOMGUI_HYPERLINK = 1009180;
class HostDialog;
class HostCustomGui;
HostCustomGui* HostDialogFindCustomGui(HostDialog* dialog, int32_t gadgetId, int32_t guiType);
void HostHyperlinkSetLink(HostCustomGui* gui, const HostString& link, const HostString& text);

// Nodes and documents build on the values above; code that only includes this header
// still sees them.
#include "host/HostObjects.h"
