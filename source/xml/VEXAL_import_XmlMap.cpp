// The plug-in's parameter mapper: host traits, the shared database instantiated for
// them, and the plug-in's own operations.
#include "VEXAL_import_XmlMap.h"

#include <new>

#include "VEXAL_import_XmlMapInstantiate.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

// Binds the shared database templates to the host's types and supplies what they call back for:
// making and classifying values, and writing gradient and spline knots. BuildXmlMapper fills one
// map from four table builders. XmlMapper keeps that map together with the converter that points
// at it, handing out the converter while owning both. The light channel functions and GetEnumValue
// are thin entries to the map that test for a missing mapper or converter before they forward.
VEXAL_XMLMAP_INSTANTIATE(HostXmlTraits);

// --- host traits ---------------------------------------------------------------------------

void HostXmlTraits::Print(const char* line) { ConsolePrint("%s", line); }

HostString HostXmlTraits::FromText(const char* text) { return StringFromText(text); }

HostString HostXmlTraits::FromUtf8(const char* text) { return StringFromUtf8(text); }

// Bool and Int share one code, so a true Bool and an Int of 1 have the same type to the database,
// and the original kind cannot be recovered from the result.
int32_t HostXmlTraits::TypeOf(const HostValue& v) {
  switch (v.Type()) {
    case HostValueType::Nil:
      return kXmlValueNil;
    case HostValueType::Bool:
    case HostValueType::Int:
      return kXmlValueInt32;
    case HostValueType::Float:
      return kXmlValueFloat;
    case HostValueType::Vector:
      return kXmlValueVector;
    case HostValueType::String:
      return kXmlValueString;
    case HostValueType::Path:
      return kXmlValueFileName;
    default:
      return 1;   // a kind the database never holds
  }
}

HostValue HostXmlTraits::MakeInt(int32_t v) {
  HostValue value;
  value.SetInt(v);
  return value;
}

HostValue HostXmlTraits::MakeFloat(double v) {
  HostValue value;
  value.SetFloat(v);
  return value;
}

HostValue HostXmlTraits::MakeVector(double x, double y, double z) {
  HostValue value;
  value.SetVector(HostVector{x, y, z});
  return value;
}

HostValue HostXmlTraits::MakeString(const HostString& s) {
  HostValue value;
  value.SetString(s);
  return value;
}

HostValue HostXmlTraits::MakeFileName(const HostString& folder, const HostString& name) {
  HostValue value;
  // The texture folder is the options' field, the scene's folder or the document's:
  // native, as the user gave it.
  value.SetPath(HostPathJoin(HostPathFromString(folder, HostPathSpelling::Native), name));
  return value;
}

XmlTriple HostXmlTraits::GetVector(const HostValue& v) {
  const HostVector vector = v.GetVector();
  return {vector.x, vector.y, vector.z};
}

// The shared code hands over a knot in its own form, which is converted to the host's structure
// first. The number returned is the host's own insertion result, passed on unchanged.
int32_t HostXmlTraits::InsertGradientKnot(HostGradient* g, const XmlGradientKnot& knot) {
  return HostGradientInsertKnot(g, MakePlatformGradientKnot<HostGradientKnot, HostVector>(knot));
}

bool HostXmlTraits::WriteSplineKnot(HostSpline* s, int32_t i, const XmlSplineKnot& knot) {
  HostSplineKnot* target = HostSplineGetKnot(s, i);
  // The host may have no knot at index i. Leaving before the write avoids going through a null
  // pointer and reports that nothing was written.
  if (!target) return false;
  WritePlatformSplineKnot<HostSplineKnot, HostVector>(knot, target);
  return true;
}

// --- the mapper --------------------------------------------------------------------------------

XmlMap* BuildXmlMapper(double lengthScale) {
  // With nothrow a failed allocation of the mapper object gives null, which XmlMapper::Get tests
  // for, instead of an exception.
  auto* mapper = new (std::nothrow) XmlMap(lengthScale);
  if (!mapper) return nullptr;
  ConsolePrint("-------------------------------------------\n");
  ConsolePrint("       Xml Mapper\n");
  ConsolePrint("-------------------------------------------\n");
  ConsolePrint("\n");
  // The four builders are declared to return 1 each, so their results carry no failure to act on
  // here.
  BuildEnumMap(mapper);
  BuildLightChannelMap(mapper);
  BuildShaderMap(mapper);
  BuildDefaultMap(mapper);
  mapper->AppendVersion(StringFromText("ALL"));
  return mapper;
}

// The converter goes first because it holds a plain pointer into the map. Keep this order, so that
// a converter never outlives the map it refers to.
XmlMapper::~XmlMapper() {
  converter_.reset();
  map_.reset();
}

// The arguments count only until a converter exists: after Get(1.0, "a") succeeds, Get(2.0, "b")
// returns the same converter, still with 1.0 and "a". A failed call leaves converter_ null, so the
// next one tries again, reusing a map that was already built.
const SharedValueContext* XmlMapper::Get(double lengthScale, const HostString& textureFolder) {
  if (converter_) return converter_.get();
  if (!map_) map_.reset(BuildXmlMapper(lengthScale));
  if (!map_) return nullptr;
  converter_.reset(new (std::nothrow) SharedValueContext);
  if (!converter_) return nullptr;
  // The pointer is borrowed: map_ keeps ownership, so a converter handed out is usable only while
  // this XmlMapper lives.
  converter_->map = map_.get();
  converter_->lengthScale = lengthScale;
  converter_->textureFolder = textureFolder;
  return converter_.get();
}

// --- light channels ----------------------------------------------------------------------------

LightChannelMap* CreateLightChannelMap(XmlMap* mapper, const char* label) {
  return mapper ? mapper->CreateChannelMap(label) : nullptr;
}

LightChannel* AddLightChannel(XmlMap* mapper, LightChannelMap* map, const HostString& name) {
  return mapper ? mapper->AddChannel(map, -1, name, nullptr) : nullptr;
}

// A null mapper gives 0. The default is taken by value so that it can be moved on to the map.
int32_t AddLightParamWithDefault(XmlMap* mapper, LightChannel* channel, const HostString& name, int32_t c4dId,
                                 int32_t typeCode, HostValue defaultValue) {
  return mapper ? mapper->AddChannelParam(channel, name, c4dId, typeCode, std::move(defaultValue)) : 0;
}

int32_t AddLightParam(XmlMap* mapper, LightChannel* channel, const HostString& name, int32_t c4dId, int32_t typeCode) {
  return AddLightParamWithDefault(mapper, channel, name, c4dId, typeCode, HostValue());
}

// Light channel and parameter names are compared in upper case, as they are keyed: a
// file may spell them in any case.
const LightChannel* FindLightChannel(const XmlMap* mapper, const HostString& version, const HostString& channelName) {
  // Only the channel name is upper-cased, so "keyLight" is looked up as "KEYLIGHT"; the version
  // goes on exactly as the caller spelled it.
  return mapper ? mapper->FindChannel(version, XmlText<HostXmlTraits>::Upper(channelName)) : nullptr;
}

const LightParam* FindLightParam(const XmlMap* mapper, const HostString& version, const HostString& channelName,
                                 const HostString& paramName) {
  return mapper ? mapper->FindChannelParam(version, XmlText<HostXmlTraits>::Upper(channelName),
                                           XmlText<HostXmlTraits>::Upper(paramName))
                : nullptr;
}

int32_t GetEnumValue(const SharedValueContext* converter, const XmlVersion& version, int32_t enumId,
                     const HostValue& value) {
  // A missing converter or map gives -1, the same answer as a value that names no enumeration
  // entry, so callers cannot tell the cases apart by the result.
  if (!converter || !converter->map) return -1;
  // The explicit template argument selects the shared template; this function is not calling
  // itself.
  return GetEnumValue<HostXmlTraits>(*converter->map, version.name, enumId, value);
}
