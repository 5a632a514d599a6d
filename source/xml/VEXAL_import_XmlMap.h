// The plug-in's parameter mapper: the shared parameter database over the host's
// strings and values, with one definition version, "ALL", whose channels are light
// channels, filled from the compiled-in light tables.
//
// The light builder owns one XmlMapper and asks it for the converter when the first
// light with a parameter block is built; the light parameter pass groups a light's
// parameters with a TreeBuildContext, builds a DefaultTree with the shared tree steps
// and applies it; the shader application builds the colour gradients with
// BuildGradientData. Every message of the database and the tree steps goes to the host
// console, one line each, in the order it arises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "VEXAL_import_XmlMapCore.h"
#include "VEXAL_import_XmlMapDefaults.h"
#include "VEXAL_import_XmlMapGradient.h"
#include "host/HostContainerTraits.h"
#include "host/HostData.h"

// The host's side of the shared database (see VEXAL_import_XmlMapCore.h).
struct HostXmlTraits {
  using String = HostString;
  using Value = HostValue;
  using Folder = HostString;
  using Containers = HostContainerTraits;
  using Gradient = HostGradient;
  using Spline = HostSpline;
  static constexpr XmlDialect kDialect = XmlDialect::Plugin;
  static constexpr bool kPrints = true;

  static void Print(const char* line);

  static const std::u32string& Chars(const HostString& s) { return s.Chars(); }
  static HostString FromChars(std::u32string chars) { return HostString(std::move(chars)); }
  static HostString FromText(const char* text);
  static HostString FromUtf8(const char* text);
  static std::string ToUtf8(const HostString& s) { return s.Utf8(); }

  static int32_t TypeOf(const HostValue& v);
  static HostValue MakeInt(int32_t v);
  static HostValue MakeFloat(double v);
  static HostValue MakeVector(double x, double y, double z);
  static HostValue MakeString(const HostString& s);
  static HostValue MakeFileName(const HostString& folder, const HostString& name);
  static int32_t GetInt(const HostValue& v) { return v.GetInt(); }
  static double GetFloat(const HostValue& v) { return v.GetFloat(); }
  static XmlTriple GetVector(const HostValue& v);
  static HostString GetString(const HostValue& v) { return v.GetString(); }

  static int32_t InsertGradientKnot(HostGradient* g, const XmlGradientKnot& knot);
  static bool SetGradientData(HostGradient* g, int32_t id, const HostValue& v) { return HostGradientSetData(g, id, &v); }
  static HostGradient* GradientAlpha(HostGradient* g) { return HostGradientGetAlpha(g); }
  static HostSpline* AllocSpline() { return HostSplineAlloc(); }
  static void FreeSpline(HostSpline* s) { HostSplineFree(s); }
  static bool MakeSplineLinear(HostSpline* s, int32_t n) { return HostSplineMakeLinear(s, n); }
  static bool WriteSplineKnot(HostSpline* s, int32_t i, const XmlSplineKnot& knot);
};

using XmlMap = XmlMapT<HostXmlTraits>;
using XmlParam = XmlParamT<HostXmlTraits>;
using XmlVersion = XmlVersionT<HostXmlTraits>;
using EnumValue = EnumValueT<HostXmlTraits>;
using EnumValueMap = EnumValueMapT<HostXmlTraits>;
using EnumMap = EnumMapT<HostXmlTraits>;
using LightParam = XmlParamT<HostXmlTraits>;
using LightChannel = XmlChannelT<HostXmlTraits>;
using LightChannelMap = ChannelMapT<HostXmlTraits>;
using ShaderType = ShaderTypeT<HostXmlTraits>;
using ShaderParam = XmlParamT<HostXmlTraits>;
using ShaderMap = ShaderMapT<HostXmlTraits>;
using DefaultMap = DefaultSetMapT<HostXmlTraits>;
using DefaultValues = DefaultValuesT<HostXmlTraits>;
using DefaultParam = DefaultParamT<HostXmlTraits>;
using VexChannel = VexChannelT<HostXmlTraits>;
using ShaderNode = ShaderNodeT<HostXmlTraits>;
using DefaultTree = DefaultTreeT<HostXmlTraits>;
using SharedValueContext = SharedValueContextT<HostXmlTraits>;
using TreeBuildContext = TreeBuildContextT<HostXmlTraits>;
using ParamGroup = ParamGroupT<HostXmlTraits>;
using ParamGroupMap = ParamGroupMapT<HostXmlTraits>;
using ShaderDataContext = ShaderDataContextT<HostXmlTraits>;

// --- the mapper ------------------------------------------------------------------------------
// A new mapper with the light tables under "ALL" and the version {0, 0, "ALL"}; prints
// the banner first. Null when it cannot be allocated. The caller deletes it.
XmlMap* BuildXmlMapper(double lengthScale);

// The light builder's mapper and value converter. Both are built on the first Get, so
// they take the length scale the import has settled by the time the first light needs
// them, and the texture folder as it is then; later calls return the same converter
// (each light takes the texture folder as it is when the light is built).
class XmlMapper {
 public:
  XmlMapper() = default;
  ~XmlMapper();
  XmlMapper(const XmlMapper&) = delete;
  XmlMapper& operator=(const XmlMapper&) = delete;

  // Null when the mapper or the converter cannot be allocated (the light is then
  // built without its parameter block).
  const SharedValueContext* Get(double lengthScale, const HostString& textureFolder);
  bool IsBuilt() const { return converter_ != nullptr; }

 private:
  std::unique_ptr<XmlMap> map_;
  std::unique_ptr<SharedValueContext> converter_;
};

// --- the light tables, each registering under "ALL"; each returns 1 ----------------------------
int32_t BuildEnumMap(XmlMap* mapper);
int32_t BuildLightChannelMap(XmlMap* mapper);
int32_t BuildShaderMap(XmlMap* mapper);
int32_t BuildDefaultMap(XmlMap* mapper);

// --- light channels --------------------------------------------------------------------------
LightChannelMap* CreateLightChannelMap(XmlMap* mapper, const char* label);
LightChannel* AddLightChannel(XmlMap* mapper, LightChannelMap* map, const HostString& name);
int32_t AddLightParamWithDefault(XmlMap* mapper, LightChannel* channel, const HostString& name, int32_t c4dId,
                                 int32_t typeCode, HostValue defaultValue);
int32_t AddLightParam(XmlMap* mapper, LightChannel* channel, const HostString& name, int32_t c4dId, int32_t typeCode);
// Names in any case: they are upper-cased for the lookup, as the tables are keyed.
const LightChannel* FindLightChannel(const XmlMap* mapper, const HostString& version, const HostString& channelName);
const LightParam* FindLightParam(const XmlMap* mapper, const HostString& version, const HostString& channelName,
                                 const HostString& paramName);

// --- values ------------------------------------------------------------------------------------
// The number of the enumeration value a String names under the version, or -1
// ("Warning: Enum value is not string:", "Warning: Enum value is empty:" or the
// lookup's own message).
int32_t GetEnumValue(const SharedValueContext* converter, const XmlVersion& version, int32_t enumId,
                     const HostValue& value);
inline bool IsFileParam(int32_t typeCode, const HostString& name) { return IsFileParam<HostXmlTraits>(typeCode, name); }
inline void UpperCaseTextValue(HostValue* value) { UpperCaseTextValue<HostXmlTraits>(value); }
inline XmlParam MakeXmlParam(int32_t c4dId, int32_t typeCode, const HostValue& value) {
  return MakeXmlParam<HostXmlTraits>(c4dId, typeCode, value);
}
