// Gradients and spline curves built from the knot nodes of a default tree.
//
// A gradient node ("GradientRGB" and its kin) names its knot nodes in "KNOTS"; a
// "GradientRGBA" also names one gradient node for its alpha gradient in "ALPHA". A
// spline node names its knot nodes in "KNOTS". The data are values, not shaders: the
// caller stores them under the parameter id that named the node.
//
// The plug-in and the library number their types differently; XmlShaderIds<T>()
// gives the numbers of the deliverable. The traits add, beyond VEXAL_import_XmlMapCore.h:
//   static int32_t InsertGradientKnot(Gradient*, const XmlGradientKnot&);
//   static bool SetGradientData(Gradient*, int32_t id, const Value&);
//   static Gradient* GradientAlpha(Gradient*);            made empty on first use; may be null
//   static Spline* AllocSpline();                         null when out of memory
//   static void FreeSpline(Spline*);
//   static bool MakeSplineLinear(Spline*, int32_t n);     n knots laid evenly
//   static bool WriteSplineKnot(Spline*, int32_t i, const XmlSplineKnot&);   false outside 0..n-1
//
// Definitions: VEXAL_import_XmlMapGradientImpl.h.
#pragma once

#include <cstdint>

#include "VEXAL_import_XmlMapCore.h"
#include "VEXAL_import_XmlMapDefaults.h"

// A gradient knot as the builders fill it; every knot starts from these values and
// keeps index 0 and interpolation 2 ("SmoothKnot").
struct XmlGradientKnot {
  XmlTriple colour{1.0, 1.0, 1.0};
  double brightness = 1.0;
  double position = 0.0;
  double bias = 0.5;
  int32_t index = 0;
  int32_t interpolation = 2;
};

// What a spline knot node gives: position and tangents in the x-y plane and the
// interpolation; the knot's flags stay as the linear layout left them.
struct XmlSplineKnot {
  double posX = 0.0, posY = 0.0;
  double tangentLX = 0.0, tangentLY = 0.0;
  double tangentRX = 0.0, tangentRY = 0.0;
  int32_t interpolation = 0;
};

// A platform's gradient knot (fields colour, brightness, position, bias, index,
// interpolation) from what a knot node gives.
template <class Knot, class Vector>
Knot MakePlatformGradientKnot(const XmlGradientKnot& knot) {
  Knot made;
  made.colour = Vector{knot.colour.x, knot.colour.y, knot.colour.z};
  made.brightness = knot.brightness;
  made.position = knot.position;
  made.bias = knot.bias;
  made.index = knot.index;
  made.interpolation = knot.interpolation;
  return made;
}

// Writes a spline knot node's values onto a platform's knot (fields position,
// tangentLeft, tangentRight, interpolation), in the x-y plane.
template <class Knot, class Vector>
void WritePlatformSplineKnot(const XmlSplineKnot& knot, Knot* target) {
  target->position = Vector{knot.posX, knot.posY, 0.0};
  target->tangentLeft = Vector{knot.tangentLX, knot.tangentLY, 0.0};
  target->tangentRight = Vector{knot.tangentRX, knot.tangentRY, 0.0};
  target->interpolation = knot.interpolation;
}

// Type ids the data builders test.
struct XmlShaderIdSet {
  int32_t gradients[4];        // made into a gradient
  int32_t alphaGradient;       // carries an "ALPHA" gradient
  int32_t gradientKnots[2];    // read as gradient knots; the code of a gradient's "KNOTS"
  int32_t silentImage;         // its "ALPHAONLY", "MIRRORX", "MIRRORY" need no id
  int32_t splineKnots[2];      // also the code of a spline's "KNOTS"
};

template <class T>
constexpr XmlShaderIdSet XmlShaderIds() {
  if constexpr (T::kDialect == XmlDialect::Plugin) {
    // The plug-in's own numbering; its tables have no spline types, which keep the
    // library's numbers.
    return {{1001, 1002, 1005, 1006}, 1006, {1003, 1004}, 1007, {1007, 1052}};
  } else {
    return {{1003, 1004, 1005, 1006}, 1006, {1001, 1002}, 1019, {1007, 1052}};
  }
}

template <class T>
constexpr bool IsGradientNodeType(int32_t typeId) {
  constexpr XmlShaderIdSet ids = XmlShaderIds<T>();
  return typeId == ids.gradients[0] || typeId == ids.gradients[1] || typeId == ids.gradients[2] ||
         typeId == ids.gradients[3];
}

// What the data builders read: enumeration lookups in the database under the
// record's version, and the tree whose nodes the knot lists name.
template <class T>
struct ShaderDataContextT {
  const XmlMapT<T>* map = nullptr;
  typename T::String version;
  DefaultTreeT<T>* tree = nullptr;
  XmlTreeCounters* counters = nullptr;   // may be null
};

// The number of the enumeration value a parameter's text names, -1 when there is none
// (the plug-in's GetEnumValue, the library's shader-builder lookup).
template <class T>
int32_t ShaderEnumValue(const ShaderDataContextT<T>& context, const XmlParamT<T>& param);
// The plug-in's lookup: -1 with a warning for a value that is no text or is empty.
template <class T>
int32_t GetEnumValue(const XmlMapT<T>& map, const typename T::String& version, int32_t enumId,
                     const typename T::Value& value);

// "Error: parameter without ID: %s_%s", except the image shader's three switches.
template <class T>
void ReportParamWithoutId(const ShaderDataContextT<T>& context, const ShaderNodeT<T>& root,
                          const typename T::String& paramName);

// Fills the gradient from the root's own parameters; always true.
template <class T>
bool BuildGradientData(const ShaderDataContextT<T>& context, const ShaderNodeT<T>& root, typename T::Gradient* gradient);
template <class T>
XmlGradientKnot ReadGradientKnot(const ShaderDataContextT<T>& context, const ShaderNodeT<T>& knotRoot);
// A new spline with the root's knots (owned by the caller), or null when none can be allocated.
template <class T>
typename T::Spline* BuildSplineCurveData(const ShaderDataContextT<T>& context, const ShaderNodeT<T>& root);
// False, knot untouched, for a root that is no spline knot.
template <class T>
bool ReadSplineKnot(const ShaderDataContextT<T>& context, const ShaderNodeT<T>& knotRoot, XmlSplineKnot* knot);
