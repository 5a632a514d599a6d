// XmlMapT: the parameter-definition database that the plug-in (light channels) and the
// material library (material channels, nine definition versions) both carry.
//
// What it holds, per definition version (the version label is the key of every
// top-level map, upper-cased; a null label means "ALL"):
// - enumerations: enumeration id -> value name -> {number, preset};
// - channels: channel name -> {plug-in id, channel number, name, parameter name -> XmlParam};
// - shader and structure types, by name and by id (one record reached from both maps);
// - default sets (presets) for shader types and for channels.
// Every name that becomes a key is upper-cased first (a to z and ä, ö, ü; nothing else
// changes), lookups by name upper-case their argument, lookups by version take the
// label as it was registered. The walk order of every map is the Map's bucket order,
// which the tree steps and the builders rely on.
//
// The code is one source for both deliverables. Everything that depends on the
// deliverable's string and value types, its print function and its dialect (the few
// messages and type numbers that differ between the plug-in and the library) comes
// from a traits class T:
//
//   using String, Value, Folder (texture folder), Containers (Map/Vector traits),
//         Gradient, Spline;
//   static constexpr XmlDialect kDialect;  static constexpr bool kPrints;
//   static void Print(const char* line);                  one console entry
//   static (const) std::u32string (&) Chars(const String&);  String FromChars(std::u32string);
//   static String FromText(const char*);  String FromUtf8(const char*);
//   static std::string ToUtf8(const String&);
//   static int32_t TypeOf(const Value&);                  0, 15, 19, 23, 130, 131 (see below)
//   static Value MakeInt(int32_t), MakeFloat(double), MakeVector(double, double, double),
//                MakeString(const String&), MakeFileName(const Folder&, const String& name);
//   static int32_t GetInt(const Value&); double GetFloat(const Value&);
//   static XmlTriple GetVector(const Value&); String GetString(const Value&);
//   gradient and spline access: see VEXAL_import_XmlMapGradient.h.
//
// Registration never throws and never stops: a duplicate or a failure prints its
// message and the operation returns null or 0; an operation handed a null map,
// channel, type or set adds nothing.
//
// The member definitions are in VEXAL_import_XmlMapCoreImpl.h; a deliverable includes
// that header in the one source file that instantiates XmlMapT for its traits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexc4d_Map.h"
#include "vexc4d_Vector.h"

// Which deliverable's texts and type numbers the shared code uses.
enum class XmlDialect : int32_t { Plugin, Library };

// Value kinds as the host and the kit number them.
constexpr int32_t kXmlValueNil = 0;
constexpr int32_t kXmlValueInt32 = 15;
constexpr int32_t kXmlValueFloat = 19;
constexpr int32_t kXmlValueVector = 23;
constexpr int32_t kXmlValueString = 130;
constexpr int32_t kXmlValueFileName = 131;

// Value-type codes of a parameter: 0 none, 1 switch, 2 integer, 3 real, 4 length,
// 5 percentage, 6 grey value, 7 angle, 8 vector, 9 rotation, 10 relative vector,
// 11 position, 12 colour, 13 file name, 101..999 enumeration id, 1001 and above a
// shader or structure type id (1901..1999 the reflectance-layer structures).
constexpr bool IsEnumTypeCode(int32_t code) { return code >= 101 && code <= 999; }
constexpr bool IsShaderTypeCode(int32_t code) { return code > 1000; }
constexpr bool IsReflectionStructureCode(int32_t code) { return code >= 1901 && code <= 1999; }

struct XmlTriple {
  double x = 0.0, y = 0.0, z = 0.0;
};

// Upper case as the database keys use it: a to z and ä, ö, ü; every other character
// (blanks, digits, other letters) stays.
constexpr char32_t XmlUpperChar(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c == U'\u00E4' || c == U'\u00F6' || c == U'\u00FC') return c - 0x20;
  return c;
}

template <class T, class V>
using XmlNameMap = Map<typename T::String, V, typename T::Containers>;
template <class T, class V>
using XmlIdMap = Map<int32_t, V, typename T::Containers>;

// One parameter: of a channel or a shader type in the database, or of a tree node.
template <class T>
struct XmlParamT {
  int32_t c4dId = -1;            // negative: no Cinema 4D counterpart
  int32_t typeCode = 0;          // value-type code
  typename T::Value defaultValue;
  typename T::Value value;       // nil in the database; the tree's final value
  int32_t ownerTypeId = 0;       // in a tree node's parentParams: the ancestor that defines it
};
template <class T>
using XmlParamMapT = XmlNameMap<T, XmlParamT<T>>;

template <class T>
struct EnumValueT {
  int32_t value = -1;
  typename T::Value preset;      // nil, or a String naming a shader or channel default set
};
template <class T>
using EnumValueMapT = XmlNameMap<T, EnumValueT<T>>;
template <class T>
using EnumMapT = XmlIdMap<T, EnumValueMapT<T>>;

// A material channel of the library or a light channel of the plug-in (which leaves
// pluginId and channelNumber as they start).
template <class T>
struct XmlChannelT {
  int32_t pluginId = 0;
  int32_t channelNumber = -1;
  typename T::String name;       // upper-cased
  XmlParamMapT<T> params;
};
template <class T>
using ChannelMapT = XmlNameMap<T, XmlChannelT<T>>;

template <class T>
struct ShaderTypeT {
  typename T::String name;       // upper-cased
  int32_t typeId = 0;
  int32_t parentTypeId = 0;      // 0: none
  int32_t c4dShaderId = 0;       // 0: a structure
  XmlParamMapT<T> params;
  XmlParamMapT<T> parentParams;  // always empty in the database
};
template <class T>
using ShaderMapStrT = XmlNameMap<T, ShaderTypeT<T>*>;
template <class T>
using ShaderMapIntT = XmlIdMap<T, ShaderTypeT<T>*>;

// The two shader maps of one version, as CreateShaderMap hands them to AddShaderType.
template <class T>
struct ShaderMapT {
  ShaderMapStrT<T>* byName = nullptr;
  ShaderMapIntT<T>* byId = nullptr;
};

template <class T>
struct DefaultParamT {
  typename T::String name;       // upper-cased
  int32_t c4dId = -1;
  int32_t typeCode = 0;
  typename T::Value value;       // Strings upper-cased, lengths scaled
};

template <class T>
struct DefaultValuesT {
  const XmlChannelT<T>* channel = nullptr;       // channel sets only
  int32_t shaderTypeId = 0;                      // shader sets only
  Vector<DefaultParamT<T>, typename T::Containers> values;
  const ShaderTypeT<T>* shaderType = nullptr;    // shader sets only; null when the id is unknown
};

// A version's set map together with its label: the handle CreateDefaultMap returns.
template <class T>
struct DefaultSetMapT {
  typename T::String label;
  XmlNameMap<T, DefaultValuesT<T>> sets;
};

template <class T>
struct XmlVersionT {
  int32_t main = 0;
  int32_t sub = 0;
  typename T::String name;
};

// A name being registered, as written (for the messages) together with its key (the
// upper-cased form every map stores). Made from a String, it makes the key itself; a
// caller that registers the same names many times (the definition tables) makes each
// key once and hands both over. Lives for one call only.
template <class T>
class XmlNameT {
 public:
  using String = typename T::String;
  XmlNameT(const String& text);  // implicit: a String passed as a name is one as written
  XmlNameT(const String& text, const String& key) : text_(text), key_(&key) {}
  XmlNameT(const XmlNameT&) = delete;
  XmlNameT& operator=(const XmlNameT&) = delete;
  const String& Text() const { return text_; }
  const String& Key() const { return *key_; }

 private:
  const String& text_;
  String made_;
  const String* key_;
};

template <class T>
class XmlMapT {
 public:
  using String = typename T::String;
  using Value = typename T::Value;
  using Param = XmlParamT<T>;
  using EnumValue = EnumValueT<T>;
  using EnumValueMap = EnumValueMapT<T>;
  using EnumMap = EnumMapT<T>;
  using Channel = XmlChannelT<T>;
  using ChannelMap = ChannelMapT<T>;
  using ShaderType = ShaderTypeT<T>;
  using ShaderMap = ShaderMapT<T>;
  using DefaultSetMap = DefaultSetMapT<T>;
  using DefaultValues = DefaultValuesT<T>;
  using DefaultParam = DefaultParamT<T>;
  using XmlVersion = XmlVersionT<T>;
  using Name = XmlNameT<T>;

  explicit XmlMapT(double lengthScale);
  // Frees the version list, the channel and shader default sets, the shader maps by
  // name and by id, the channels and the enumerations, in this order, and then every
  // shader type once.
  ~XmlMapT();
  XmlMapT(const XmlMapT&) = delete;
  XmlMapT& operator=(const XmlMapT&) = delete;

  double LengthScale() const { return lengthScale_; }

  // --- versions ------------------------------------------------------------------------
  // {main, sub, label} from a label "main_sub"; any other shape leaves main and sub 0
  // (the library reports it, the plug-in does not).
  static XmlVersion ParseXmlVersion(const String& label);
  // Parses the label and appends it to the version list.
  void AppendVersion(const String& label);
  // {main, sub, "main_sub"}.
  static XmlVersion MakeXmlVersion(int32_t main, int32_t sub);
  // The listed version a record asking for (main, sub) is built with: the first exact
  // match ("Info: version found: %s"); else, comparing (main, sub) pairs, the highest
  // listed version below the request, or the first one when the request lies below
  // all ("Warning: version remap: %s->%s"). An empty list gives an empty name.
  XmlVersion ResolveVersion(int32_t main, int32_t sub) const;
  const Vector<XmlVersion, typename T::Containers>& Versions() const { return versions_; }

  // --- registration ------------------------------------------------------------------------
  EnumMap* CreateEnumMap(const char* label);
  EnumValueMap* GetEnumValueMap(EnumMap* map, int32_t id);
  int32_t AddEnumValueWithPreset(EnumValueMap* map, const Name& name, int32_t value, Value preset);
  int32_t AddEnumValue(EnumValueMap* map, const Name& name, int32_t value);

  // CreateMatChannelMap / CreateLightChannelMap.
  ChannelMap* CreateChannelMap(const char* label);
  // AddMatChannel / AddLightChannel; pluginId may be null.
  Channel* AddChannel(ChannelMap* map, int32_t channelNumber, const Name& name, const int32_t* pluginId);
  // AddMatParam / AddLightParamWithDefault.
  int32_t AddChannelParam(Channel* channel, const Name& name, int32_t c4dId, int32_t typeCode, Value defaultValue);

  void CreateShaderMap(ShaderMap* out, const char* label);
  ShaderType* AddShaderType(const ShaderMap* pair, const Name& name, int32_t typeId, int32_t parentTypeId,
                            int32_t c4dShaderId);
  int32_t AddShaderParamWithDefault(ShaderType* type, const Name& name, int32_t c4dId, int32_t typeCode,
                                    Value defaultValue);
  int32_t AddShaderParam(ShaderType* type, const Name& name, int32_t c4dId, int32_t typeCode);

  DefaultSetMap* CreateDefaultMap(const char* label) { return CreateDefaultMapAt(defaultMaps_, label); }
  DefaultSetMap* CreateDefaultChannelMap(const char* label) { return CreateDefaultMapAt(defaultChannelMaps_, label); }
  DefaultSetMap* CreateDefaultMapAt(XmlNameMap<T, DefaultSetMap>& top, const char* label);
  DefaultValues* AddDefaultValues(DefaultSetMap* handle, const Name& setName, int32_t shaderTypeId);
  DefaultValues* AddChannelDefaultValues(DefaultSetMap* handle, const Name& setName, const String& channelName);
  int32_t AddDefaultParam(DefaultValues* set, const Name& name, Value value);
  int32_t AddChannelDefaultParam(DefaultValues* set, const Name& name, Value value);

  // Multiplies a length (code 4, Float) or position (code 11, Vector) by the length
  // scale; a default of another kind under those codes is reported and kept.
  void ScaleDefaultValue(const String& name, int32_t typeCode, Value& value) const;

  // --- lookups (print what is missing, return null) -----------------------------------------------
  const EnumValue* FindEnumValue(const String& version, int32_t id, const String& name) const;
  const ShaderType* FindShaderTypeByName(const String& version, const String& name) const;
  const ShaderType* FindShaderTypeById(const String& version, int32_t typeId) const;
  const DefaultValues* FindDefaultValues(const String& version, const String& setName) const;
  const DefaultValues* FindChannelDefaultValues(const String& version, const String& setName) const;
  // Names as passed, not upper-cased (the plug-in's light lookups upper-case theirs first).
  const Channel* FindChannel(const String& version, const String& channelName) const;
  const Param* FindChannelParam(const String& version, const String& channelName, const String& paramName) const;

  // --- read access for the builders and checks ---------------------------------------------------
  const XmlNameMap<T, EnumMap>& EnumMaps() const { return enumMaps_; }
  const XmlNameMap<T, ChannelMap>& ChannelMaps() const { return channelMaps_; }
  const XmlNameMap<T, ShaderMapIntT<T>>& ShaderMapsInt() const { return shaderMapsInt_; }
  const XmlNameMap<T, ShaderMapStrT<T>>& ShaderMapsStr() const { return shaderMapsStr_; }
  const XmlNameMap<T, DefaultSetMap>& DefaultMaps() const { return defaultMaps_; }
  const XmlNameMap<T, DefaultSetMap>& DefaultChannelMaps() const { return defaultChannelMaps_; }

  // The key a label registers under: upper-cased, "ALL" for null.
  static String LabelKey(const char* label);

  // --- the compiled-in tables' texts ---------------------------------------------------------------
  // A name or text of the definition tables (8-bit, as written), made into a String and
  // upper-cased once per database: the nine versions use a few thousand distinct texts
  // some forty thousand times. Found by the text's address and checked by content: a
  // text at an address seen before with other content remakes that entry, so the
  // Strings handed out stay as they are until then, or until the database goes.
  struct TableText {
    String text;  // as written
    String key;   // upper-cased
  };
  const TableText& TableTextOf(const char* text);
  Name TableName(const char* text) {
    const TableText& made = TableTextOf(text);
    return Name(made.text, made.key);
  }

 private:
  int32_t AddParamTo(XmlParamMapT<T>& params, const char* kind, const Name& name, int32_t c4dId, int32_t typeCode,
                     Value defaultValue);
  DefaultValues* NewSet(DefaultSetMap* handle, const Name& setName, bool* existed);
  int32_t AppendDefaultParam(DefaultValues* set, const String& upperName, const Param& definition, Value value);

  XmlNameMap<T, EnumMap> enumMaps_;
  XmlNameMap<T, ChannelMap> channelMaps_;
  XmlNameMap<T, ShaderMapIntT<T>> shaderMapsInt_;
  XmlNameMap<T, ShaderMapStrT<T>> shaderMapsStr_;
  XmlNameMap<T, DefaultSetMap> defaultMaps_;
  XmlNameMap<T, DefaultSetMap> defaultChannelMaps_;
  double lengthScale_;
  Vector<XmlVersion, typename T::Containers> versions_;
  std::unordered_map<const char*, TableText> tableTexts_;
  // Each shader type is one allocation reached from both shader maps of its version;
  // it is owned here and freed once, after the maps.
  std::vector<std::unique_ptr<ShaderType>> types_;
};
