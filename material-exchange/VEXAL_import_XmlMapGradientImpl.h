// Definitions of the gradient and spline builders. Included once per deliverable, by
// the source file that instantiates them for its traits.
#pragma once

#include <vector>

#include "VEXAL_import_XmlMapGradient.h"
#include "VEXAL_import_XmlText.h"

// Turns gradient, spline and knot nodes of the tree into platform gradients and splines.
// BuildGradientData and BuildSplineCurveData walk a root's parameters, split its "KNOTS" text into
// names, look each name up in the context's tree and pass the node found to ReadGradientKnot or
// ReadSplineKnot. Enumeration texts become numbers through ShaderEnumValue, where a negative
// result means that nothing usable was found. Bad data is reported or skipped, so a partly filled
// gradient or spline still reaches the caller. The context's map must be set before an enumeration
// is looked up, while a null tree only leaves the names unresolved.
template <class T>
int32_t GetEnumValue(const XmlMapT<T>& map, const typename T::String& version, int32_t enumId,
                     const typename T::Value& value) {
  if (T::TypeOf(value) != kXmlValueString) {
    XmlPrint<T>("Warning: Enum value is not string:\n");
    return -1;
  }
  const typename T::String text = T::GetString(value);
  if (XmlText<T>::IsEmpty(text)) {
    XmlPrint<T>("Warning: Enum value is empty:\n");
    return -1;
  }
  const EnumValueT<T>* found = map.FindEnumValue(version, enumId, text);
  return found ? found->value : -1;
}

// The dialect picks the lookup at compile time: the plug-in goes through GetEnumValue and its
// warnings, the library gives -1 without printing. Both take the parameter's typeCode as the
// enumeration id, so the callers here test IsEnumTypeCode first.
template <class T>
int32_t ShaderEnumValue(const ShaderDataContextT<T>& context, const XmlParamT<T>& param) {
  if constexpr (T::kDialect == XmlDialect::Plugin) {
    return GetEnumValue(*context.map, context.version, param.typeCode, param.value);
  } else {
    if (T::TypeOf(param.value) != kXmlValueString) return -1;
    const typename T::String text = T::GetString(param.value);
    if (XmlText<T>::IsEmpty(text)) return -1;
    const EnumValueT<T>* found = context.map->FindEnumValue(context.version, param.typeCode, text);
    // A stored negative number is folded into -1 here, whereas GetEnumValue hands it on unchanged;
    // callers must therefore test for < 0, not for -1.
    return found && found->value >= 0 ? found->value : -1;
  }
}

template <class T>
void ReportParamWithoutId(const ShaderDataContextT<T>& context, const ShaderNodeT<T>& root,
                          const typename T::String& paramName) {
  // Only the image type has these switches counted instead of logged; the same names under another
  // type print the error.
  if (root.typeId == XmlShaderIds<T>().silentImage &&
      (XmlText<T>::Is(paramName, "ALPHAONLY") || XmlText<T>::Is(paramName, "MIRRORX") ||
       XmlText<T>::Is(paramName, "MIRRORY"))) {
    if (context.counters) ++context.counters->silentParams;
    return;
  }
  XmlPrint<T>("Error: parameter without ID: %s_%s\n", T::ToUtf8(root.name).c_str(), T::ToUtf8(paramName).c_str());
}

namespace xmlmap_detail {

// Null stands for a missing tree as well as for an unknown name. The result points into the tree
// and is no copy, so FillGradient can use the address as the node's identity.
template <class T>
const ShaderNodeT<T>* FindTreeNode(const ShaderDataContextT<T>& context, const typename T::String& reference) {
  const auto* node = context.tree ? context.tree->shaders.Find(reference) : nullptr;
  return node ? &node->value : nullptr;
}

// `open` holds the gradient nodes being filled, outermost first: an alpha gradient
// that names one of them again would nest without end.
template <class T>
void FillGradient(const ShaderDataContextT<T>& context, const ShaderNodeT<T>& root, typename T::Gradient* gradient,
                  std::vector<const ShaderNodeT<T>*>& open) {
  constexpr XmlShaderIdSet ids = XmlShaderIds<T>();
  const std::string type = T::ToUtf8(root.name);
  if (root.parentParams.Count() != 0) XmlPrint<T>("Error: Parent parameters not allowed in Gradient: %s\n", type.c_str());
  // Exits inside the loop are all `continue`, so the pop_back at the end is reached. A `return`
  // added in the loop would leave this entry on the stack.
  open.push_back(&root);
  for (const auto& entry : root.params) {
    const XmlParamT<T>& p = entry.value;
    const std::string name = T::ToUtf8(entry.key);
    // A parameter with an id is a direct setting of the gradient and does not reach the knot and
    // alpha branches.
    if (p.c4dId != 0) {
      // Enumerations are taken out before the range test. Of the remaining codes, 1000 is still
      // stored as a plain value, while 1001 already counts as a sub-shader and is reported.
      if (IsEnumTypeCode(p.typeCode)) {
        const int32_t number = ShaderEnumValue(context, p);
        if (number < 0) {
          XmlPrint<T>("Error: Not found enum value: %s_%s\n", type.c_str(), name.c_str());
        } else {
          T::SetGradientData(gradient, p.c4dId, T::MakeInt(number));
        }
      } else if (p.typeCode <= 1000) {
        T::SetGradientData(gradient, p.c4dId, p.value);
      } else {
        XmlPrint<T>("Error: Gradient not contain SubShader with id: %s_%s\n", type.c_str(), name.c_str());
      }
      continue;
    }
    // Code and name must both fit: in the plug-in's numbering 1003 with "KNOTS" is a knot list,
    // but 1001 with "KNOTS" ends in ReportParamWithoutId.
    const bool knotList = p.typeCode == ids.gradientKnots[0] || p.typeCode == ids.gradientKnots[1];
    if (knotList && XmlText<T>::Is(entry.key, "KNOTS")) {
      if (T::TypeOf(p.value) != kXmlValueString) continue;
      const typename T::String text = T::GetString(p.value);
      if (XmlText<T>::IsEmpty(text)) continue;
      // A name without a node is passed over silently.
      for (const auto& part : XmlText<T>::Split(text, U',')) {
        if (const ShaderNodeT<T>* knot = FindTreeNode(context, part)) {
          T::InsertGradientKnot(gradient, ReadGradientKnot(context, *knot));
        }
      }
    } else if (root.typeId == ids.alphaGradient && XmlText<T>::Is(entry.key, "ALPHA")) {
      if (T::TypeOf(p.value) != kXmlValueString) continue;
      const typename T::String text = T::GetString(p.value);
      // Exactly one name is accepted; a text such as "A,B" has two parts and is dropped without a
      // message.
      if (XmlText<T>::IsEmpty(text) || XmlText<T>::Split(text, U',').size() != 1) continue;
      typename T::Gradient* alpha = T::GradientAlpha(gradient);
      if (!alpha) {
        XmlPrint<T>("Error: Cannot create gradient alpha shader: %s_%s\n", type.c_str(), name.c_str());
        continue;
      }
      const ShaderNodeT<T>* alphaRoot = FindTreeNode(context, text);
      if (!alphaRoot) continue;
      // The current root is already in `open`, so it counts towards the limit. If A's alpha names
      // B and B's alpha names A, then `open` is {A, B} while B is filled, A is found in it, and
      // the recursion stops there.
      bool loops = static_cast<int32_t>(open.size()) >= kXmlMaxShaderNesting;
      for (const ShaderNodeT<T>* o : open) loops = loops || o == alphaRoot;
      if (loops) {
        XmlPrint<T>("Error: Gradient alpha leads back to itself: %s_%s\n", type.c_str(), name.c_str());
        continue;
      }
      FillGradient(context, *alphaRoot, alpha, open);
    } else {
      ReportParamWithoutId(context, root, entry.key);
    }
  }
  open.pop_back();
}

}  // namespace xmlmap_detail

template <class T>
bool BuildGradientData(const ShaderDataContextT<T>& context, const ShaderNodeT<T>& root, typename T::Gradient* gradient) {
  // Each top-level gradient starts with an empty stack, so the nesting limit applies per call.
  std::vector<const ShaderNodeT<T>*> open;
  xmlmap_detail::FillGradient(context, root, gradient, open);
  return true;
}

// Starts from the default knot and overwrites only the fields whose parameters have the right
// kind. A node of the wrong type yields the plain defaults, white at position 0, since there is no
// failure result as in ReadSplineKnot.
template <class T>
XmlGradientKnot ReadGradientKnot(const ShaderDataContextT<T>& /*context*/, const ShaderNodeT<T>& knotRoot) {
  constexpr XmlShaderIdSet ids = XmlShaderIds<T>();
  XmlGradientKnot knot;
  const std::string type = T::ToUtf8(knotRoot.name);
  if (knotRoot.typeId != ids.gradientKnots[0] && knotRoot.typeId != ids.gradientKnots[1]) {
    XmlPrint<T>("Error: ShaderRoot is not GradientKnot: %s\n", type.c_str());
    return knot;
  }
  int32_t count = 0;
  for (const auto& entry : knotRoot.params) {
    const typename T::Value& v = entry.value.value;
    const int32_t kind = T::TypeOf(v);
    const std::string name = T::ToUtf8(entry.key);
    double* scalar = nullptr;
    const char* label = nullptr;
    if (XmlText<T>::Is(entry.key, "COLOR")) {
      if (kind == kXmlValueVector) {
        knot.colour = T::GetVector(v);
        ++count;
      } else if (kind == kXmlValueFloat) {
        // A single float is a grey: 0.5 becomes {0.5, 0.5, 0.5}.
        const double g = T::GetFloat(v);
        knot.colour = {g, g, g};
        ++count;
      } else {
        XmlPrint<T>("Error: Wrong Gradient Knot 'COLOR' data: %s_%s\n", type.c_str(), name.c_str());
      }
      continue;
    }
    if (XmlText<T>::Is(entry.key, "INTENSITY")) {
      scalar = &knot.brightness;
      label = "INTESITY";   // sic: the text the users' logs know
    } else if (XmlText<T>::Is(entry.key, "POSITION")) {
      scalar = &knot.position;
      label = "POSITION";
    } else if (XmlText<T>::Is(entry.key, "BIAS")) {
      scalar = &knot.bias;
      label = "BIAS";
    } else {
      continue;
    }
    if (kind == kXmlValueFloat) {
      *scalar = T::GetFloat(v);
      ++count;
    } else {
      XmlPrint<T>("Error: Wrong Gradient Knot '%s' data: %s_%s\n", label, type.c_str(), name.c_str());
    }
  }
  // The four are COLOR, INTENSITY, POSITION and BIAS, each counted only with a value of the right
  // kind. A node without BIAS reaches 3, is reported, and still returns with bias 0.5.
  if (count != 4) XmlPrint<T>("Error: Cannot found all Gradient Knot parameter: %s\n", type.c_str());
  return knot;
}

// Allocates first, then lays out the knots and overwrites them one by one. After a successful
// allocation the spline is returned whatever was logged, so null means only that allocation
// failed.
template <class T>
typename T::Spline* BuildSplineCurveData(const ShaderDataContextT<T>& context, const ShaderNodeT<T>& root) {
  constexpr XmlShaderIdSet ids = XmlShaderIds<T>();
  const std::string type = T::ToUtf8(root.name);
  typename T::Spline* spline = T::AllocSpline();
  if (!spline) {
    XmlPrint<T>("Error: Cannot allocate spline shader: %s\n", type.c_str());
    return nullptr;
  }
  if (root.params.Count() != 1) {
    XmlPrint<T>("Error: Wrong spline shader parameters count: %s %u\n", type.c_str(),
                static_cast<unsigned>(root.params.Count()));
  }
  if (root.parentParams.Count() != 0) XmlPrint<T>("Error: Parent parameters not allowed in Spline: %s\n", type.c_str());
  // Starts false so that a root without a usable "KNOTS" text is reported as well.
  bool complete = false;
  for (const auto& entry : root.params) {
    const XmlParamT<T>& p = entry.value;
    const bool knotList = p.typeCode == ids.splineKnots[0] || p.typeCode == ids.splineKnots[1];
    if (!knotList || !XmlText<T>::Is(entry.key, "KNOTS")) {
      XmlPrint<T>("Error: Wrong parameter in spline: %s_%s\n", type.c_str(), T::ToUtf8(entry.key).c_str());
      continue;
    }
    if (T::TypeOf(p.value) != kXmlValueString) continue;
    const typename T::String text = T::GetString(p.value);
    if (XmlText<T>::IsEmpty(text)) continue;
    const auto parts = XmlText<T>::Split(text, U',');
    const int32_t n = static_cast<int32_t>(parts.size());
    // The layout has to come first: WriteSplineKnot accepts only indices 0 to n-1 and leaves the
    // knot flags as the layout set them.
    T::MakeSplineLinear(spline, n);
    int32_t read = 0;
    for (int32_t j = 0; j < n; ++j) {
      const ShaderNodeT<T>* knotRoot = xmlmap_detail::FindTreeNode(context, parts[static_cast<size_t>(j)]);
      XmlSplineKnot knot;
      // A knot whose node is missing stays where the linear layout put it.
      if (knotRoot && ReadSplineKnot(context, *knotRoot, &knot) && T::WriteSplineKnot(spline, j, knot)) ++read;
    }
    // With three names and one unresolved, read is 2 and n is 3, so the message below is printed
    // although two knots were written.
    complete = read == n;
  }
  if (!complete) XmlPrint<T>("Error: Cannot found knots in spline shader: %s\n", type.c_str());
  return spline;
}

// Collects the values in a local knot and copies them out at the end. Values that are absent or of
// the wrong kind stay 0, and the result is still true.
template <class T>
bool ReadSplineKnot(const ShaderDataContextT<T>& context, const ShaderNodeT<T>& knotRoot, XmlSplineKnot* knot) {
  constexpr XmlShaderIdSet ids = XmlShaderIds<T>();
  const std::string type = T::ToUtf8(knotRoot.name);
  if (knotRoot.typeId != ids.splineKnots[0] && knotRoot.typeId != ids.splineKnots[1]) {
    XmlPrint<T>("Error: ShaderRoot is not SplineKnot: %s\n", type.c_str());
    return false;
  }
  XmlSplineKnot read;
  // Binds each name to its field so that one loop serves all six floats. Another entry here also
  // raises the count expected at the end.
  const struct {
    const char* name;
    double* target;
  } floats[] = {{"POSX", &read.posX},           {"POSY", &read.posY},           {"TANGENTLX", &read.tangentLX},
                {"TANGENTLY", &read.tangentLY}, {"TANGENTRX", &read.tangentRX}, {"TANGENTRY", &read.tangentRY}};
  int32_t count = 0;
  for (const auto& entry : knotRoot.params) {
    const XmlParamT<T>& p = entry.value;
    const std::string name = T::ToUtf8(entry.key);
    bool matched = false;
    for (const auto& f : floats) {
      if (!XmlText<T>::Is(entry.key, f.name)) continue;
      matched = true;
      if (T::TypeOf(p.value) == kXmlValueFloat) {
        *f.target = T::GetFloat(p.value);
        ++count;
      } else {
        XmlPrint<T>("Error: Wrong Spline Knot '%s' data: %s_%s\n", f.name, type.c_str(), name.c_str());
      }
    }
    // An "INTERPOL" whose code is no enumeration is passed over here without its own message, but
    // it then lacks in the count.
    if (matched || !XmlText<T>::Is(entry.key, "INTERPOL") || !IsEnumTypeCode(p.typeCode)) continue;
    if (T::TypeOf(p.value) != kXmlValueString) {
      XmlPrint<T>("Error: Wrong Spline Knot 'INTERPOL' data: %s_%s\n", type.c_str(), name.c_str());
      continue;
    }
    const int32_t number = ShaderEnumValue(context, p);
    if (number < 0) {
      XmlPrint<T>("Error: Not found enum value: %s_%s\n", type.c_str(), name.c_str());
    } else {
      read.interpolation = number;
      ++count;
    }
  }
  // Seven is the six floats plus INTERPOL. An unknown INTERPOL text leaves the count at 6 and the
  // interpolation at 0.
  if (count != 7) XmlPrint<T>("Error: Cannot found all Spline Knot parameter: %s\n", type.c_str());
  *knot = read;
  return true;
}
