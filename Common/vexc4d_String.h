// Text helpers of the base library, with the parameter setters, undo calls, hyperlink
// setter and diagnostic dumps that the plug-in's units share.
//
// Every text is a HostString; a missing (null) HostString reads as the empty text.
#pragma once

#include <cstdint>

#include "host/HostBaseArray.h"
#include "host/HostContainerTraits.h"
#include "host/HostData.h"
#include "host/HostString.h"
#include "vexc4d_Vector.h"

// --- splitting -------------------------------------------------------------------------
// Callers split at a one-character delimiter ("," or "_"). The parts are the texts
// between delimiters, in order: "a,,b" gives "a", "", "b"; "a," gives "a", ""; the
// empty text gives one empty part. An empty delimiter gives the whole text as one part.

// Parts as Strings. A part that cannot be appended (out of memory, reported) is lost.
Vector<HostString> SplitString(const HostString& text, const HostString& delimiter);
// Parts converted like atol (leading blanks, sign, decimal digits up to the first other
// character; no digits, or an empty part, gives 0), clamped to the int32 range.
Vector<int32_t> SplitToInts(const HostString& text, const HostString& delimiter);
// Empties `out` (last element first), then appends the parts; a part the array refuses
// is skipped. False when one was skipped or `out` is null.
bool SplitStringArray(const HostString& text, const HostString& delimiter, BaseArray<HostString>* out);
// Empties `out`, then appends each part converted with HostStringToInt; a value the
// array refuses is skipped. False when one was skipped or `out` is null.
bool SplitIntArray(const HostString& text, const HostString& delimiter, BaseArray<int32_t>* out);

// The first white-space-delimited word. Empty text gives an empty String; text made
// only of white space is returned unchanged.
HostString FirstWord(const HostString& text);
// *second = the path as the user sees it; *name = its file name without the suffix
// ("brick" for ".../brick.jpg"). Either output may be null.
void SplitTexturePath(const HostPath& path, HostString* name, HostString* second);

// --- tests and conversions ---------------------------------------------------------------
// Exact comparison of the whole text (the kernel's mode 2); the maps use the same test.
bool StringEquals(const HostString& a, const HostString& b);
bool IsEmptyString(const HostString& text);
bool IsEmptyFilename(const HostPath& path);
// UTF-8 C text (scene-file strings, parameter texts and names); null gives an empty String.
HostString StringFromUtf8(const char* text);
// The plug-in's own fixed 8-bit texts (host encoding 3); null gives an empty String.
HostString StringFromText(const char* text);
bool ContainsString(const HostString& text, const HostString& pattern);
// Every character except those for which isspace holds (codes above 255 never do).
HostString StripWhitespace(const HostString& text);
// Decimal text of the number.
HostString NumberToString(int32_t number);

// A String with a UTF-8 C copy of it, so that it can be handed to a "%s" of ConsolePrint.
struct CStringHolder {
  HostString text;
  char* copy = nullptr;   // KernelAlloc'd; null for an empty text or when out of memory

  CStringHolder() = default;
  explicit CStringHolder(const HostString& source);
  CStringHolder(const CStringHolder&) = delete;
  CStringHolder& operator=(const CStringHolder&) = delete;
  ~CStringHolder();
  const char* CStr() const { return copy ? copy : ""; }
};
// Frees the copy, then releases the String; the holder can be filled again.
void ReleaseCStringHolder(CStringHolder* holder);

// --- parameter setters ------------------------------------------------------------------
// Sets parameter {id, 0, 0} through the node. False for a null node or when the node
// does not take it.
bool SetParameterById(HostNode* node, int32_t id, const HostValue* value);
// Store the gradient (custom data 1000481) or spline (1009060) under {id, 0, 0} in the
// node's own data container. False for null arguments or when the container refuses.
bool SetGradientParameter(HostNode* node, int32_t id, const HostGradient* gradient);
bool SetSplineParameter(HostNode* node, int32_t id, const HostSpline* spline);

// --- undo -------------------------------------------------------------------------------
bool AddUndoChange(HostDocument* doc, HostNode* node);   // before a node is changed
bool AddUndoNew(HostDocument* doc, HostNode* node);      // after a node has been inserted
bool AddUndoDelete(HostDocument* doc, HostNode* node);   // before a node is removed

// --- dialogs ----------------------------------------------------------------------------
// Points the hyperlink GUI of gadget `gadgetId` at `link`, showing `text`; does nothing
// when the gadget has no hyperlink GUI.
void SetHyperlink(HostDialog* dialog, int32_t gadgetId, const HostString& text, const HostString& link);

// --- diagnostic dumps (for a developer tracing memory or transforms) ------------------------
// A transform as offset and three axis vectors.
struct VexMatrix {
  HostVector off, v1, v2, v3;
};
void DumpMemoryStatistics(const HostString& title);
void DumpMemoryStatisticsLine();
void DumpMatrix(const VexMatrix& matrix, const char* title);
void DumpVector(const HostVector& vector, const char* title);
