// The compiled-in light tables: which ArchiCAD light parameter becomes which Cinema 4D
// light parameter, of what value type, with which default, and the colour gradient that
// the DET and VIS "Color" parameters carry. Rows are in registration order; each table
// function walks its rows once. Angle defaults are written in radians already.
#include <cstdint>
#include <iterator>
#include <string_view>

#include "VEXAL_import_XmlMap.h"
#include "vexc4d_String.h"

namespace {

enum class DefaultKind { None, Int, Float, Vector, Text };

struct Default {
  DefaultKind kind = DefaultKind::None;
  double x = 0.0, y = 0.0, z = 0.0;
  const char* text = nullptr;
};

constexpr Default None() { return {}; }
constexpr Default I(int32_t v) { return {DefaultKind::Int, static_cast<double>(v), 0.0, 0.0, nullptr}; }
constexpr Default F(double v) { return {DefaultKind::Float, v, 0.0, 0.0, nullptr}; }
constexpr Default V(double x, double y, double z) { return {DefaultKind::Vector, x, y, z, nullptr}; }
constexpr Default T(const char* text) { return {DefaultKind::Text, 0.0, 0.0, 0.0, text}; }

HostValue MakeDefault(const Default& d) {
  HostValue value;
  switch (d.kind) {
    case DefaultKind::None:
      break;
    case DefaultKind::Int:
      value.SetInt(static_cast<int32_t>(d.x));
      break;
    case DefaultKind::Float:
      value.SetFloat(d.x);
      break;
    case DefaultKind::Vector:
      value.SetVector(HostVector{d.x, d.y, d.z});
      break;
    case DefaultKind::Text:
      value.SetString(StringFromText(d.text));
      break;
  }
  return value;
}

struct EnumRow {
  int32_t id;
  const char* name;
  int32_t value;
};

// 14 enumerations, 110 values.
constexpr EnumRow kEnums[] = {
    // 101: knot structure "GKRGB" "Interpol"
    {101, "SmoothKnot", 2}, {101, "CubicKnot", 0}, {101, "CubicBias", 1}, {101, "Linear Knot", 3},
    {101, "Linear", 4}, {101, "None", 5}, {101, "ExponentUp", 6}, {101, "ExponentDown", 7}, {101, "Blend", 8},
    // 201: GEN "Type"
    {201, "Omni", 0}, {201, "Spot", 1}, {201, "Area", 8}, {201, "Infinite", 3}, {201, "IES", 9},
    {201, "SquareSpot", 2}, {201, "Parallel", 4}, {201, "ParallelSpot", 5}, {201, "SquareParallelSpot", 6},
    // 202: GEN "Visibility"
    {202, "None", 0}, {202, "Visible", 1}, {202, "Volumetric", 2}, {202, "Inverse Volumetric", 3},
    // 203: DET "AreaShape"
    {203, "Disc", 0}, {203, "Rectangle", 1}, {203, "Sphere", 2}, {203, "Cylinder", 3}, {203, "Cube", 4},
    {203, "Hemisphere", 5}, {203, "Line", 7}, {203, "PCylinder", 8}, {203, "ObjectSpline", 6},
    // 204: GEN "ShadowType"
    {204, "None", 0}, {204, "Soft", 1}, {204, "Hard", 2}, {204, "Area", 3},
    // 205: DET "Falloff"
    {205, "None", 0}, {205, "InverseSquare", 10}, {205, "Linear", 8}, {205, "Step", 5},
    {205, "InverseSquareClamped", 7},
    // 206: PHO "Unit"
    {206, "lm", 0}, {206, "cd", 1}, {206, "lx", 2},
    // 207: CAU "Falloff"
    {207, "None", 0}, {207, "Linear", 1}, {207, "Inverse", 2}, {207, "InverseSquare", 3}, {207, "InverseCubic", 4},
    {207, "Step", 5},
    // 208: NOI "Kind"
    {208, "None", 0}, {208, "Illumination", 1}, {208, "VisibleLight", 2}, {208, "Both", 3},
    // 209: NOI "Type"
    {209, "Noise", 0}, {209, "SoftTurbulence", 1}, {209, "HardTurbulence", 2}, {209, "WavyTurbulence", 3},
    // 210: SHA "ShadowMapSize"
    {210, "250", 0}, {210, "500", 1}, {210, "750", 2}, {210, "1000", 3}, {210, "1250", 4}, {210, "1500", 5},
    {210, "1750", 6}, {210, "2000", 7}, {210, "Custom", 8},
    // 211: LEN "Glow"
    {211, "Inactive", 0}, {211, "Default", 2}, {211, "CINEMAR4", 3}, {211, "WideAngle", 4}, {211, "ZOOM", 5},
    {211, "HI8", 6}, {211, "Camcorder", 7}, {211, "SearchLight", 8}, {211, "Artifact", 9}, {211, "Star1", 10},
    {211, "Star2", 11}, {211, "Star3", 12}, {211, "Purple", 13}, {211, "FlashLight", 14}, {211, "Sun1", 15},
    {211, "Sun2", 16}, {211, "Grey", 17}, {211, "Blue1", 18}, {211, "Blue2", 19}, {211, "Red", 20},
    {211, "YellowGreen1", 21}, {211, "YellowGreen2", 22}, {211, "Candle", 23}, {211, "Custom", 1},
    // 212: LEN "Reflexes"
    {212, "Inactive", 0}, {212, "Default", 2}, {212, "CINEMAR4", 3}, {212, "WideAngle", 4}, {212, "ZOOM", 5},
    {212, "HI8", 6}, {212, "Camcorder", 7}, {212, "SearchLight", 8}, {212, "Artifact", 9}, {212, "Star1", 10},
    {212, "Star2", 11}, {212, "Star3", 12}, {212, "Purple", 13}, {212, "FlashLight", 14}, {212, "Sun1", 15},
    {212, "Sun2", 16}, {212, "Custom", 1},
    // 213: no parameter refers to it
    {213, "None", 0}, {213, "LightColor", 2}, {213, "Custom", 1},
};

struct ChannelParamRow {
  const char* channel;
  const char* name;
  int32_t c4dId;
  int32_t typeCode;
  Default value;
};

// 8 channels, 112 parameters.
const ChannelParamRow kChannelParams[] = {
    {"GEN", "Type", 90002, 201, T("Omni")},
    {"GEN", "Color", 90000, 12, V(1, 1, 1)},
    {"GEN", "Intensity", 90001, 5, F(1.0)},
    {"GEN", "ShadowType", 90003, 204, T("None")},
    {"GEN", "Visibility", 90004, 202, T("None")},
    {"GEN", "NoiIlumination", 90009, 1, I(0)},
    {"GEN", "AmbientOnly", 90015, 1, I(0)},
    {"GEN", "Diffuse", 100018, 1, I(1)},
    {"GEN", "Specular", 100019, 1, I(1)},
    {"GEN", "GIIllumination", 90034, 1, I(1)},

    {"DET", "UseInner", 90018, 1, I(1)},
    {"DET", "InnerAngle", 90010, 7, F(0.0)},
    {"DET", "OuterAngle", 90011, 7, F(0.5235987755982988)},
    {"DET", "AspectRatio", 90022, 3, F(1.0)},
    {"DET", "Contrast", 90021, 5, F(0.0)},
    {"DET", "ShadowCaster", 100020, 1, I(0)},
    {"DET", "AreaShape", 100015, 203, T("Rectangle")},
    {"DET", "AreaX", 100010, 4, F(2.0)},
    {"DET", "AreaY", 100011, 4, F(2.0)},
    {"DET", "AreaZ", 100012, 4, F(2.0)},
    {"DET", "Samples", 100016, 2, I(40)},
    {"DET", "OnlyZ", 100007, 1, I(0)},
    {"DET", "ShowinRender", 100021, 1, I(0)},
    {"DET", "ShowinReflection", 100022, 1, I(0)},
    {"DET", "ShowInSpecular", 100032, 1, I(1)},
    {"DET", "VisibilityMultiplier", 100028, 5, F(1.0)},
    {"DET", "Falloff", 90014, 205, T("None")},
    {"DET", "InfinitAngle", 100024, 7, F(0.008726646259971648)},
    {"DET", "AddGrain", 100017, 1, I(0)},
    {"DET", "IdenticalNoise", 100029, 1, I(0)},
    {"DET", "FalloffAngle", 100023, 7, F(3.141592653589793)},
    {"DET", "InnerRadius", 90024, 4, F(0.0)},
    {"DET", "Radius", 90025, 4, F(5.0)},
    {"DET", "UseGradient", 90019, 1, I(0)},
    {"DET", "Color", 100025, 1002, T("LightGRRGB")},
    {"DET", "NearClip", 90027, 1, I(0)},
    {"DET", "FarClip", 90028, 1, I(0)},
    {"DET", "NearFrom", 90029, 4, F(0.0)},
    {"DET", "NearTo", 90030, 4, F(0.1)},
    {"DET", "FarFrom", 90031, 4, F(0.9)},
    {"DET", "FarTo", 90032, 4, F(1.0)},

    {"VIS", "UseFalloff", 70001, 1, I(1)},
    {"VIS", "Falloff", 70004, 5, F(1.0)},
    {"VIS", "UseEdgeFalloff", 70002, 1, I(1)},
    {"VIS", "EdgeFalloff", 70005, 5, F(0.5)},
    {"VIS", "ColoredEdge", 70003, 1, I(0)},
    {"VIS", "InnerDistance", 70009, 4, F(0.0)},
    {"VIS", "OuterDistance", 70027, 4, F(5.0)},
    {"VIS", "RelativeScale", 70028, 10, V(1, 1, 1)},
    {"VIS", "SampleDistance", 70020, 4, F(0.25)},
    {"VIS", "Brightness", 70019, 5, F(1.0)},
    {"VIS", "Dust", 70021, 5, F(0.0)},
    {"VIS", "Dithering", 70006, 5, F(0.0)},
    {"VIS", "UseGradient", 70000, 1, I(0)},
    {"VIS", "Color", 100026, 1002, T("LightGRRGB")},
    {"VIS", "Additive", 70022, 1, I(0)},
    {"VIS", "AdaptBrightness", 70023, 1, I(1)},

    {"PHO", "UseIES", 90042, 1, I(0)},
    {"PHO", "File", 90036, 13, T("")},
    {"PHO", "UseIESSize", 90044, 1, I(0)},
    {"PHO", "Photometric", 90046, 1, I(0)},
    {"PHO", "Intensity", 90043, 3, F(1000.0)},
    {"PHO", "Unit", 90037, 206, T("cd")},

    {"CAU", "Surface", 91000, 1, I(0)},
    {"CAU", "SurfaceEnergy", 91001, 5, F(1.0)},
    {"CAU", "SurfacePhotons", 91002, 2, I(10000)},
    {"CAU", "Volume", 91003, 1, I(0)},
    {"CAU", "VolumeEnergy", 91004, 5, F(1.0)},
    {"CAU", "VolumePhotons", 91005, 2, I(10000)},
    {"CAU", "Falloff", 91006, 207, T("None")},
    {"CAU", "InnerDistance", 91007, 4, F(0.0)},
    {"CAU", "OuterDistance", 91008, 4, F(10.0)},

    {"NOI", "Kind", 90005, 208, T("None")},
    {"NOI", "Type", 60000, 209, T("SoftTurbulence")},
    {"NOI", "Octaves", 60001, 2, I(4)},
    {"NOI", "Brightness", 60006, 5, F(0.0)},
    {"NOI", "Contrast", 60004, 5, F(1.0)},
    {"NOI", "VisibilityScale", 60009, 11, V(1, 1, 1)},
    {"NOI", "IlluminationScale", 60003, 3, F(4.0)},

    {"SHA", "Density", 50001, 5, F(1.0)},
    {"SHA", "Color", 50013, 12, V(0, 0, 0)},
    {"SHA", "Transparency", 50008, 1, I(1)},
    {"SHA", "ClippingInfluence", 50015, 1, I(0)},
    {"SHA", "ShadowMapSize", 1002, 210, T("250")},
    {"SHA", "ShadowMapX", 50005, 2, I(250)},
    {"SHA", "ShadowMapY", 50006, 2, I(250)},
    {"SHA", "SampleRadius", 50007, 2, I(3)},
    {"SHA", "AbsoluteBias", 50009, 1, I(1)},
    {"SHA", "RelBias", 50000, 5, F(0.01)},
    {"SHA", "AbsBias", 50016, 4, F(0.02)},
    {"SHA", "ParalellWidth", 50002, 4, F(5.0)},
    {"SHA", "OutlineShadow", 50010, 1, I(0)},
    {"SHA", "ShadowCone", 50011, 1, I(0)},
    {"SHA", "Angle", 50003, 7, F(1.5707963267948966)},
    {"SHA", "SoftCone", 50012, 1, I(1)},
    {"SHA", "Accuracy", 100004, 5, F(0.75)},
    {"SHA", "MinsSmples", 100005, 2, I(8)},
    {"SHA", "MaxsSmples", 100006, 2, I(100)},

    {"LEN", "Glow", 80014, 211, T("Inactive")},
    {"LEN", "GlowBrightness", 80002, 5, F(1.0)},
    {"LEN", "GlowAspectRatio", 80000, 3, F(1.0)},
    {"LEN", "Reflexes", 80015, 212, T("Inactive")},
    {"LEN", "ReflexBrightness", 80003, 5, F(1.0)},
    {"LEN", "ReflexAspectRatio", 80001, 3, F(1.0)},
    {"LEN", "Scale", 80004, 5, F(1.0)},
    {"LEN", "Rotation", 80005, 7, F(0.0)},
    {"LEN", "UseLightParams", 80007, 1, I(1)},
    {"LEN", "FadeBehindObjects", 80008, 1, I(1)},
    {"LEN", "FadeNearBorders", 80010, 1, I(0)},
    {"LEN", "FadeApproachingObjs", 80009, 1, I(0)},
    {"LEN", "GlowDistantScale", 80011, 1, I(0)},
    {"LEN", "ReflexDistantScale", 80012, 1, I(0)},
};

// The plug-in numbers its types on its own; the library's numbers differ.
struct ShaderTypeRow {
  const char* name;
  int32_t typeId;
  int32_t parentTypeId;
  int32_t c4dShaderId;
};
constexpr ShaderTypeRow kShaderTypes[] = {
    {"GradientBase", 1001, 0, 0},
    {"GradientRGB", 1002, 1001, 0},
    {"GKRGB", 1003, 0, 0},
};

struct ShaderParamRow {
  int32_t typeId;
  const char* name;
  int32_t c4dId;
  int32_t typeCode;
  Default value;   // None: registered without a default
};
const ShaderParamRow kShaderParams[] = {
    {1002, "Knots", 0, 1003, None()},
    {1003, "Color", 0, 12, V(0, 0, 0)},
    {1003, "Intensity", 0, 5, F(1.0)},
    {1003, "Position", 0, 5, F(0.5)},
    {1003, "Bias", 0, 5, F(0.5)},
    {1003, "Interpol", 0, 101, T("SmoothKnot")},
};

struct DefaultSetRow {
  const char* name;
  int32_t shaderTypeId;
};
constexpr DefaultSetRow kDefaultSets[] = {
    {"LightGRRGBKnots1", 1003},
    {"LightGRRGBKnots2", 1003},
    {"LightGRRGB", 1002},
};

struct DefaultValueRow {
  const char* set;
  const char* name;
  Default value;
};
const DefaultValueRow kDefaultValues[] = {
    {"LightGRRGBKnots1", "Color", V(1, 1, 1)},
    {"LightGRRGBKnots1", "Intensity", F(1.0)},
    {"LightGRRGBKnots1", "Position", F(0.0)},
    {"LightGRRGBKnots1", "Bias", F(0.5)},
    {"LightGRRGBKnots1", "Interpol", T("SmoothKnot")},
    {"LightGRRGBKnots2", "Color", V(1, 1, 1)},
    {"LightGRRGBKnots2", "Intensity", F(1.0)},
    {"LightGRRGBKnots2", "Position", F(1.0)},
    {"LightGRRGBKnots2", "Bias", F(0.5)},
    {"LightGRRGBKnots2", "Interpol", T("SmoothKnot")},
    {"LightGRRGB", "Knots", T("LightGRRGBKnots1,LightGRRGBKnots2")},
};

bool Same(const char* a, const char* b) { return std::string_view(a) == std::string_view(b); }

}  // namespace

int32_t BuildEnumMap(XmlMap* mapper) {
  if (!mapper) return 1;
  EnumMap* enums = mapper->CreateEnumMap(nullptr);
  EnumValueMap* values = nullptr;
  for (size_t i = 0; i < std::size(kEnums); ++i) {
    if (i == 0 || kEnums[i].id != kEnums[i - 1].id) values = mapper->GetEnumValueMap(enums, kEnums[i].id);
    mapper->AddEnumValue(values, StringFromText(kEnums[i].name), kEnums[i].value);
  }
  return 1;
}

int32_t BuildLightChannelMap(XmlMap* mapper) {
  if (!mapper) return 1;
  LightChannelMap* channels = CreateLightChannelMap(mapper, nullptr);
  LightChannel* channel = nullptr;
  for (size_t i = 0; i < std::size(kChannelParams); ++i) {
    const ChannelParamRow& row = kChannelParams[i];
    if (i == 0 || !Same(row.channel, kChannelParams[i - 1].channel)) {
      channel = AddLightChannel(mapper, channels, StringFromText(row.channel));
    }
    AddLightParamWithDefault(mapper, channel, StringFromText(row.name), row.c4dId, row.typeCode, MakeDefault(row.value));
  }
  return 1;
}

int32_t BuildShaderMap(XmlMap* mapper) {
  if (!mapper) return 1;
  ShaderMap pair;
  mapper->CreateShaderMap(&pair, nullptr);
  for (const ShaderTypeRow& type : kShaderTypes) {
    ShaderType* registered =
        mapper->AddShaderType(&pair, StringFromText(type.name), type.typeId, type.parentTypeId, type.c4dShaderId);
    for (const ShaderParamRow& row : kShaderParams) {
      if (row.typeId != type.typeId) continue;
      if (row.value.kind == DefaultKind::None) {
        mapper->AddShaderParam(registered, StringFromText(row.name), row.c4dId, row.typeCode);
      } else {
        mapper->AddShaderParamWithDefault(registered, StringFromText(row.name), row.c4dId, row.typeCode,
                                          MakeDefault(row.value));
      }
    }
  }
  return 1;
}

int32_t BuildDefaultMap(XmlMap* mapper) {
  if (!mapper) return 1;
  DefaultMap* sets = mapper->CreateDefaultMap(nullptr);
  for (const DefaultSetRow& setRow : kDefaultSets) {
    DefaultValues* set = mapper->AddDefaultValues(sets, StringFromText(setRow.name), setRow.shaderTypeId);
    for (const DefaultValueRow& row : kDefaultValues) {
      if (Same(row.set, setRow.name)) mapper->AddDefaultParam(set, StringFromText(row.name), MakeDefault(row.value));
    }
  }
  return 1;
}
