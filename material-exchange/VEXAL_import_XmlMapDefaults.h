// The default tree of one material (library) or one light (plug-in), and the
// conversion of a record's parameter value by value-type code.
//
// A record is not applied directly. Its parameters are grouped (by channel name, and
// by shader index for the parameters of the record's own shaders); every channel that
// a group names is copied from the database with all its defaults; the record's
// values replace the defaults; merging the final values then applies enumeration
// presets and pulls every shader that a shader-list value names into the tree,
// recursively. The builders walk the finished tree.
//
// Guards beyond the plain steps: a shader reference is built once per tree (a second
// mention finds the stored node), and the references being built are kept on a
// ShaderReferenceStackT, which refuses one that leads back to itself or nests too deep,
// so no table or file can make the recursion run away.
//
// Definitions: VEXAL_import_XmlMapDefaultsImpl.h, instantiated by each deliverable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VEXAL_import_XmlMapCore.h"
#include "VEXAL_import_XmlText.h"
#include "VEXAL_import_c4d_MaterialRecordLayout.h"

// Shader references nested deeper than this are refused (the tables nest about six deep).
constexpr int32_t kXmlMaxShaderNesting = 64;
// Ancestors followed from one shader type at most (the tables' chains are three long).
constexpr int32_t kXmlMaxParentChain = 64;

// Where a refused reference is reported: one whole line, ending in a line feed.
using XmlLinePrint = void (*)(const char* line);

// The shader references a walk is inside of, innermost last: the guard of every walk
// down a tree's references (building the tree, and building its shaders from it). A
// reference already open leads back to itself ("Error: ") and one nested deeper than
// kXmlMaxShaderNesting would let a record nest without end ("Fatal: "); both are refused.
template <class T>
class ShaderReferenceStackT {
 public:
  using String = typename T::String;

  // Opens the reference; false, after its line through print, when it is refused.
  bool Enter(const String& reference, XmlLinePrint print) {
    for (const String& open : open_) {
      if (XmlText<T>::Equals(open, reference)) {
        print(("Error: Shader reference leads back to itself: " + T::ToUtf8(reference) + "\n").c_str());
        return false;
      }
    }
    if (static_cast<int32_t>(open_.size()) >= kXmlMaxShaderNesting) {
      print(("Fatal: Shader references nested too deep: " + T::ToUtf8(reference) + "\n").c_str());
      return false;
    }
    open_.push_back(reference);
    return true;
  }
  void Leave() { open_.pop_back(); }
  bool Empty() const { return open_.empty(); }

 private:
  std::vector<String> open_;
};

// A reference open on a stack for the length of a scope, when the stack lets it in.
template <class T>
class ShaderReferenceScopeT {
 public:
  ShaderReferenceScopeT(ShaderReferenceStackT<T>& stack, const typename T::String& reference, XmlLinePrint print)
      : stack_(stack), entered_(stack.Enter(reference, print)) {}
  ~ShaderReferenceScopeT() {
    if (entered_) stack_.Leave();
  }
  ShaderReferenceScopeT(const ShaderReferenceScopeT&) = delete;
  ShaderReferenceScopeT& operator=(const ShaderReferenceScopeT&) = delete;
  bool Entered() const { return entered_; }

 private:
  ShaderReferenceStackT<T>& stack_;
  bool entered_;
};

// A channel of the tree: the database channel's copy with the record's values.
template <class T>
struct VexChannelT {
  int32_t pluginId = 0;
  int32_t channelNumber = -1;
  typename T::String name;
  XmlParamMapT<T> params;
};

// A shader of the tree, keyed in the tree by the reference that named it.
template <class T>
struct ShaderNodeT {
  typename T::String name;          // the type's upper-cased name
  int32_t typeId = 0;
  int32_t parentTypeId = 0;
  int32_t c4dShaderId = 0;
  XmlParamMapT<T> params;           // own ones and those of reflectance-structure ancestors
  XmlParamMapT<T> parentParams;     // the other ancestors', each with its ownerTypeId
};

template <class T>
struct DefaultTreeT {
  XmlNameMap<T, VexChannelT<T>> channels;
  XmlNameMap<T, ShaderNodeT<T>> shaders;
  // References whose nodes are being built right now.
  ShaderReferenceStackT<T> building;
};

// What value conversion needs: the database, the length scale, the texture folder.
template <class T>
struct SharedValueContextT {
  const XmlMapT<T>* map = nullptr;
  double lengthScale = 1.0;
  typename T::Folder textureFolder;
};

// Statistics of one record's tree; nothing reports them.
struct XmlTreeCounters {
  int32_t groupsCreated = 0;
  int32_t recordsGrouped = 0;
  int32_t nodesStored = 0;
  int32_t nodesReused = 0;
  int32_t silentParams = 0;
};

template <class T>
using ParamGroupT = Vector<const ParamRecord*, typename T::Containers>;
template <class T>
using ParamGroupMapT = XmlNameMap<T, ParamGroupT<T>>;

// The context of every tree step: value conversion, the record's two groupings (by
// group name, by decimal shader index; both borrowed) and the resolved version label.
template <class T>
class TreeBuildContextT {
 public:
  using String = typename T::String;

  TreeBuildContextT(const SharedValueContextT<T>* values, XmlTreeCounters* counters, ParamGroupMapT<T>* groups,
                    ParamGroupMapT<T>* shaderGroups)
      : values_(values), counters_(counters), groups_(groups), shaderGroups_(shaderGroups) {}

  void SetXmlVersionName(const String& label) { version_ = label; }
  const String& Version() const { return version_; }
  const SharedValueContextT<T>& Values() const { return *values_; }
  const XmlMapT<T>& Database() const { return *values_->map; }
  XmlTreeCounters& Counters() { return *counters_; }
  const ParamGroupMapT<T>* Groups() const { return groups_; }
  const ParamGroupMapT<T>* ShaderGroups() const { return shaderGroups_; }

  // Appends the record to the group of its group name; false (and a message) for an
  // empty group name or a group that cannot be made.
  bool AddParamToGroup(const ParamRecord& record);
  // Appends the record to the group of its decimal shader index.
  bool AddParamToChannelEnum(const ParamRecord& record);

 private:
  bool AddTo(ParamGroupMapT<T>* map, const String& key, const ParamRecord& record);

  const SharedValueContextT<T>* values_;
  XmlTreeCounters* counters_;
  ParamGroupMapT<T>* groups_;
  ParamGroupMapT<T>* shaderGroups_;
  String version_;
};

// --- tree steps ------------------------------------------------------------------------------
// A channel node copied from the database channel of that name (not upper-cased).
template <class T>
void AddToDefaultTree(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, const typename T::String& channelName);
// The record's values of the channel's group into the channel, then every parameter merged.
template <class T>
void AddXmlParamToChannel(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, VexChannelT<T>& channel);
// Settles one parameter: default when empty, presets for enumerations, shader lists
// into the tree. node is the shader node being built, or null for a channel parameter.
template <class T>
void MergeXmlParam(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, const typename T::String& name,
                   XmlParamT<T>& param, ShaderNodeT<T>* node);
// Builds the node a reference names (a shader of the record, else a shader preset)
// and stores it in the tree under the reference. 1 when the tree holds it.
template <class T>
int32_t AddShaderToTree(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, const typename T::String& reference);
template <class T>
void AddInheritedShaderParams(TreeBuildContextT<T>& context, ShaderNodeT<T>& node, int32_t typeId);
template <class T>
void ApplyShaderPreset(TreeBuildContextT<T>& context, XmlParamT<T>& param, ShaderNodeT<T>& node);
template <class T>
void ApplyChannelPreset(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, XmlParamT<T>& param);

// --- value conversion ------------------------------------------------------------------------
// 1 with *out set when the record gives a value for the code; else 0 and
// "Warning: Not found GetXmlValue: '%s'".
template <class T>
int32_t GetXmlValue(const SharedValueContextT<T>& values, int32_t typeCode, const ParamRecord& record,
                    typename T::Value* out);
// Codes 1 to 13 only; no message.
template <class T>
int32_t ConvertXmlValue(const SharedValueContextT<T>& values, int32_t typeCode, const ParamRecord& record,
                        typename T::Value* out);

// --- parameter entries -------------------------------------------------------------------------
template <class T>
XmlParamT<T> MakeXmlParam(int32_t c4dId, int32_t typeCode, const typename T::Value& value) {
  XmlParamT<T> param;
  param.c4dId = c4dId;
  param.typeCode = typeCode;
  param.defaultValue = value;
  param.value = value;
  return param;
}

// Code 13 on a parameter named "FILE": the one text a builder sets unchanged.
template <class T>
bool IsFileParam(int32_t typeCode, const typename T::String& name) {
  return typeCode == 13 && XmlText<T>::Is(name, "FILE");
}

// A String value replaced by its upper-cased copy; other values stay.
template <class T>
void UpperCaseTextValue(typename T::Value* value) {
  XmlText<T>::UpperValue(*value);
}

// Parts of a record as texts (UTF-8 fields, read no further than their size).
struct ParamRecordText {
  static std::string Group(const ParamRecord& r) { return Field(r.parsed.part1, sizeof r.parsed.part1); }
  static std::string Short(const ParamRecord& r) { return Field(r.parsed.part2, sizeof r.parsed.part2); }
  static std::string Full(const ParamRecord& r) { return Field(r.parsed.id, sizeof r.parsed.id); }
  static std::string Text(const ParamRecord& r) { return Field(r.text, sizeof r.text); }
  static std::string Field(const char* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n]) ++n;
    return std::string(field, n);
  }
};
