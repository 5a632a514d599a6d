// The kit's types plugged into the shared parameter database, and the database's one
// instantiation in the library.
#include "VEXAL_melange_KitTraits.h"

#include <cstdlib>

#include "VEXAL_import_XmlMapInstantiate.h"
#include "VEXAL_melange_Console.h"

VEXAL_XMLMAP_INSTANTIATE(KitXmlTraits);

// --- containers -------------------------------------------------------------------------------

void* KitContainerTraits::Alloc(int64_t bytes) {
  // A zero or negative size gives null without reaching malloc, so the cast to size_t cannot turn
  // a negative count into a huge one.
  return bytes > 0 ? std::malloc(static_cast<size_t>(bytes)) : nullptr;
}

void KitContainerTraits::Free(void* p) { std::free(p); }

void KitContainerTraits::OutOfMemory(const char* file, int32_t line) {
  // This only prints and then returns, so the container code that called it still has to cope with
  // the failed allocation.
  ConsoleDiscard("Fatal: out of memory: %s %d\n", file, line);
}

uint64_t KitContainerTraits::HashString(const KitString& key) {
  // The bytes of the key's encoding-0 form, up to a NUL as a C string would end.
  uint64_t h = 0;
  // With the step the header describes, "AB" hashes to 65 * 31 + 66 = 2081. Keys that differ only
  // in code points above 255 get the same hash, because each such character counts as '?';
  // StringKeysEqual has to tell them apart.
  for (const char32_t c : key.Chars()) {
    if (c == 0) break;
    h = MapHashStep(h, c > 255 ? '?' : static_cast<char>(static_cast<unsigned char>(c)));
  }
  return h;
}

bool KitContainerTraits::StringKeysEqual(const KitString& searched, const KitString& stored) {
  // Compares the full code points, case included and past any NUL. Equal keys therefore also hash
  // alike, which a hash lookup depends on; the reverse does not hold.
  return searched.Chars() == stored.Chars();
}

// --- strings and values ---------------------------------------------------------------------------

void KitXmlTraits::Print(const char* line) { ConsoleDiscard("%s", line); }

KitString KitXmlTraits::FromChars(std::u32string chars) { return KitString(std::move(chars)); }
// FromText and FromUtf8 differ only in the encoding they pass. Text read with the wrong one can
// yield other characters, and then a key would no longer match.
KitString KitXmlTraits::FromText(const char* text) { return KitStringFromCString(text, KIT_ENC_TEXT); }
KitString KitXmlTraits::FromUtf8(const char* text) { return KitStringFromCString(text, KIT_ENC_UTF8); }
std::string KitXmlTraits::ToUtf8(const KitString& s) { return s.Utf8(); }

int32_t KitXmlTraits::TypeOf(const Variant& v) {
  // File names and strings get separate numbers, so a test for kXmlValueString, such as IsText in
  // the layer shader, is false for a file name value.
  switch (VariantGetType(v)) {
    case VARIANT_NIL:
      return kXmlValueNil;
    case VARIANT_INT32:
      return kXmlValueInt32;
    case VARIANT_FLOAT:
      return kXmlValueFloat;
    case VARIANT_VECTOR:
      return kXmlValueVector;
    case VARIANT_STRING:
      return kXmlValueString;
    case VARIANT_FILENAME:
      return kXmlValueFileName;
    default:
      return 1;   // a kind the database never holds
  }
}

Variant KitXmlTraits::MakeInt(int32_t v) { return VariantFromInt32(v); }
Variant KitXmlTraits::MakeFloat(double v) { return VariantFromFloat(v); }
Variant KitXmlTraits::MakeVector(double x, double y, double z) { return VariantFromVector(KitVector{x, y, z}); }
Variant KitXmlTraits::MakeString(const KitString& s) { return VariantFromString(s); }
Variant KitXmlTraits::MakeFileName(const FilePath& folder, const KitString& name) {
  return VariantFromFilename(FilePathJoin(folder, name));
}
int32_t KitXmlTraits::GetInt(const Variant& v) { return VariantGetInt32(v); }
double KitXmlTraits::GetFloat(const Variant& v) { return VariantGetFloat(v); }
XmlTriple KitXmlTraits::GetVector(const Variant& v) {
  const KitVector vector = VariantGetVector(v);
  return {vector.x, vector.y, vector.z};
}
KitString KitXmlTraits::GetString(const Variant& v) { return VariantGetString(v); }

// --- gradients and splines ---------------------------------------------------------------------------

int32_t KitXmlTraits::InsertGradientKnot(GradientData* g, const XmlGradientKnot& knot) {
  // The shared knot is first turned into the kit's own knot type; the kit's result goes back to
  // the caller unchanged.
  return GradientInsertKnot(g, MakePlatformGradientKnot<GradientKnot, KitVector>(knot));
}

bool KitXmlTraits::SetGradientData(GradientData* g, int32_t id, const Variant& v) { return GradientSetData(g, id, v); }
GradientData* KitXmlTraits::GradientAlpha(GradientData* g) { return GradientGetAlpha(g); }
SplineCurveData* KitXmlTraits::AllocSpline() { return SplineAlloc(); }
void KitXmlTraits::FreeSpline(SplineCurveData* s) { SplineFree(s); }
bool KitXmlTraits::MakeSplineLinear(SplineCurveData* s, int32_t n) { return SplineMakeLinear(s, n); }

bool KitXmlTraits::WriteSplineKnot(SplineCurveData* s, int32_t i, const XmlSplineKnot& knot) {
  // A null knot from the kit is reported as false before anything is written.
  SplineKnot* target = SplineGetKnot(s, i);
  if (!target) return false;
  WritePlatformSplineKnot<SplineKnot, KitVector>(knot, target);
  return true;
}
