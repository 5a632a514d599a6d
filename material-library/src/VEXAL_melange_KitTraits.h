// The material library's side of the shared parameter database: the kit's strings,
// values, file paths, gradients and splines plugged into the one source in
// material-exchange/ (VEXAL_import_XmlMapCore.h and its companions), which is
// instantiated once for these traits in VEXAL_melange_KitTraits.cpp. The print function
// is the library's, which discards its text.
#pragma once

#include <cstdint>
#include <string>

#include "VEXAL_import_XmlMapCore.h"
#include "VEXAL_import_XmlMapDefaults.h"
#include "VEXAL_import_XmlMapGradient.h"
#include "kit/Kit.h"

// Vector and Map over the C allocator and the kit's strings, with the same bucket
// and element order as the plug-in's.
struct KitContainerTraits {
  static void* Alloc(int64_t bytes);
  static void Free(void* p);
  static void OutOfMemory(const char* file, int32_t line);
  // Hash over the key's 8-bit form (code points above 255 as '?'), h = h * 31 + c with
  // signed bytes; the empty key hashes to 0.
  static uint64_t HashString(const KitString& key);
  static bool StringKeysEqual(const KitString& searched, const KitString& stored);
};

struct KitXmlTraits {
  using String = KitString;
  using Value = Variant;
  using Folder = FilePath;
  using Containers = KitContainerTraits;
  using Gradient = GradientData;
  using Spline = SplineCurveData;
  static constexpr XmlDialect kDialect = XmlDialect::Library;
  static constexpr bool kPrints = false;

  static void Print(const char* line);

  static const std::u32string& Chars(const KitString& s) { return s.Chars(); }
  static KitString FromChars(std::u32string chars);
  static KitString FromText(const char* text);
  static KitString FromUtf8(const char* text);
  static std::string ToUtf8(const KitString& s);

  static int32_t TypeOf(const Variant& v);
  static Variant MakeInt(int32_t v);
  static Variant MakeFloat(double v);
  static Variant MakeVector(double x, double y, double z);
  static Variant MakeString(const KitString& s);
  static Variant MakeFileName(const FilePath& folder, const KitString& name);
  static int32_t GetInt(const Variant& v);
  static double GetFloat(const Variant& v);
  static XmlTriple GetVector(const Variant& v);
  static KitString GetString(const Variant& v);

  static int32_t InsertGradientKnot(GradientData* g, const XmlGradientKnot& knot);
  static bool SetGradientData(GradientData* g, int32_t id, const Variant& v);
  static GradientData* GradientAlpha(GradientData* g);
  static SplineCurveData* AllocSpline();
  static void FreeSpline(SplineCurveData* s);
  static bool MakeSplineLinear(SplineCurveData* s, int32_t n);
  static bool WriteSplineKnot(SplineCurveData* s, int32_t i, const XmlSplineKnot& knot);
};

using XmlMap = XmlMapT<KitXmlTraits>;
using XmlParam = XmlParamT<KitXmlTraits>;
using XmlVersion = XmlVersionT<KitXmlTraits>;
using ShaderType = ShaderTypeT<KitXmlTraits>;
using VexChannel = VexChannelT<KitXmlTraits>;
using ShaderNode = ShaderNodeT<KitXmlTraits>;
using ShaderReferenceStack = ShaderReferenceStackT<KitXmlTraits>;
using DefaultTree = DefaultTreeT<KitXmlTraits>;
using SharedValueContext = SharedValueContextT<KitXmlTraits>;
using TreeBuildContext = TreeBuildContextT<KitXmlTraits>;
using ParamGroup = ParamGroupT<KitXmlTraits>;
using ParamGroupMap = ParamGroupMapT<KitXmlTraits>;
using ShaderDataContext = ShaderDataContextT<KitXmlTraits>;
using KitText = XmlText<KitXmlTraits>;

// UTF-8 of a kit string for a "%s" of the library's messages.
inline std::string U(const KitString& s) { return KitXmlTraits::ToUtf8(s); }
