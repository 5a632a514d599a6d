/*
 * Splits, converts and compares host texts, and wraps the host calls for node parameters, undo
 * steps, hyperlinks and console dumps. The split functions share one walk over the text, which
 * hands each part to a callback that stores or converts it. The gradient and spline setters
 * likewise differ only in the type id they pass to a common helper. Dump output is gathered piece
 * by piece into one line of code points and printed in a single call. Nothing here keeps state
 * between calls.
 */
#include "vexc4d_String.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "host/HostCore.h"
#include "vexc4d_Console.h"

namespace {

// The range test must come first: std::isspace is defined only for unsigned char values and EOF,
// so a larger code point may not reach it. For the codes it does see, the answer follows the
// current C locale.
bool IsSpace(char32_t c) { return c <= 255 && std::isspace(static_cast<int>(c)) != 0; }

// Calls part(text) for each part between delimiters, the remainder last. Searching on
// from one past each match gives the parts that cutting the text down would give.
template <typename F>
void ForEachPart(const HostString& text, const HostString& delimiter, F&& part) {
  const int32_t length = text.Length();
  int32_t start = 0;
  int32_t pos = 0;
  if (delimiter.Length() > 0) {
    // `start` may equal the length after a delimiter at the very end. For "a," the match at 1
    // yields "a" and moves start to 2, the next search finds nothing, and the last line yields the
    // empty part.
    while (start <= length && HostStringFind(text, delimiter, &pos, start)) {
      part(HostStringSub(text, start, pos - start));
      start = pos + 1;
    }
  }
  part(start < length ? HostStringSub(text, start, length - start) : HostString::Empty());
}

// atol over a UTF-8 copy; the range is clamped as a 32-bit long would clamp it.
int32_t PartToInt(const HostString& part) {
  char* text = HostStringToCString(part, HOST_ENC_UTF8);
  if (!text) return 0;
  const long value = std::strtol(text, nullptr, 10);
  KernelFree(text);
  // strtol saturates at the limits of long, so these tests matter where long is wider than 32
  // bits. "3000000000" gives 2147483647 with either width.
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

HostString FromChars(const char* text, int32_t encoding) {
  if (!text) return HostString::Empty();
  HostString s;
  // A failed conversion returns the empty text, so whatever the call may have left in `s` is not
  // passed on.
  if (!HostStringSetChars(&s, text, -1, encoding)) return HostString::Empty();
  return s;
}

bool SetCustomDataParameter(HostNode* node, int32_t id, int32_t type, const HostCustomData* data) {
  if (!node || !data) return false;
  HostContainer* container = HostNodeGetDataContainer(node);
  if (!container) return false;
  HostValue* value = HostValueAlloc();
  if (!value) return false;
  HostValueSetCustomData(value, type, data);
  // The result is kept in a variable because the temporary value has to be freed whether or not
  // the container accepted it.
  const bool ok = HostContainerSetParameter(container, HostDescriptorId{id, 0, 0}, value);
  HostValueFree(value);
  return ok;
}

// Console lines assembled from ASCII labels and host texts.
class Line {
 public:
  Line& operator<<(const char* ascii) {
    // The step through unsigned char keeps a byte of 0x80 or above from being sign-extended into a
    // huge code point where char is signed.
    for (const char* c = ascii; *c; ++c) chars_ += static_cast<char32_t>(static_cast<unsigned char>(*c));
    return *this;
  }
  Line& operator<<(const HostString& text) {
    chars_ += text.Chars();
    return *this;
  }
  Line& operator<<(double number) { return *this << HostFormatFloat(number, -1, -3, false, U' '); }
  // Moves the gathered text out, so Print belongs at the end of the chain and a Line serves for
  // one output.
  void Print() { ConsolePrintString(HostString(std::move(chars_))); }

 private:
  std::u32string chars_;
};

// Prints "v.x = ... v.y = ... v.z = ..." for the name "v". The c_str() pointers belong to
// temporaries that live until the end of the full statement, and Line copies their characters at
// once.
void PrintAxis(const std::string& name, const HostVector& v) {
  (Line() << (name + ".x = ").c_str() << v.x << (" " + name + ".y = ").c_str() << v.y << (" " + name + ".z = ").c_str()
          << v.z)
      .Print();
}

HostString MemorySize(const HostContainer& stats, int32_t id) {
  return HostStringFromMemorySize(HostContainerGetInt64(&stats, id, 0));
}
HostString Decimal(const HostContainer& stats, int32_t id) {
  return HostStringFromCString(std::to_string(HostContainerGetInt64(&stats, id, 0)).c_str(), HOST_ENC_UTF8);
}

constexpr const char* kDotRule = "...........................................";   // 43 dots

}  // namespace

Vector<HostString> SplitString(const HostString& text, const HostString& delimiter) {
  Vector<HostString> parts;
  ForEachPart(text, delimiter, [&](const HostString& part) { parts.Append(part); });
  return parts;
}

Vector<int32_t> SplitToInts(const HostString& text, const HostString& delimiter) {
  Vector<int32_t> values;
  ForEachPart(text, delimiter, [&](const HostString& part) { values.Append(PartToInt(part)); });
  return values;
}

bool SplitStringArray(const HostString& text, const HostString& delimiter, BaseArray<HostString>* out) {
  if (!out) return false;
  out->Reset();
  bool all = true;
  // Append stands to the left of && so that it still runs after an earlier part was refused; the
  // other way round, the first failure would skip all later parts.
  ForEachPart(text, delimiter, [&](const HostString& part) { all = out->Append(part) && all; });
  return all;
}

bool SplitIntArray(const HostString& text, const HostString& delimiter, BaseArray<int32_t>* out) {
  if (!out) return false;
  out->SetCount(0);
  BaseArray<HostString> parts;
  bool all = SplitStringArray(text, delimiter, &parts);
  // `all` already carries the outcome of the text split, so a part lost there also makes the
  // result false. Numbers are read by the host's HostStringToInt here, not by the strtol route of
  // SplitToInts, so the two need not agree on irregular text.
  for (const HostString& part : parts) all = out->Append(HostStringToInt(part, nullptr)) && all;
  return all;
}

HostString FirstWord(const HostString& text) {
  const int32_t length = text.Length();
  if (length == 0) return HostString::Empty();
  int32_t start = 0;
  while (start < length && IsSpace(text.At(start))) ++start;
  if (start == length) return text;
  int32_t end = start;
  while (end < length && !IsSpace(text.At(end))) ++end;
  // For "  ab cd" start stops at 2 and end at 4, giving the two characters "ab".
  return HostStringSub(text, start, end - start);
}

void SplitTexturePath(const HostPath& path, HostString* name, HostString* second) {
  // Written before the test of `name`, so a caller that wants only this output may pass null for
  // the other.
  if (second) *second = HostPathQueryText(path);
  if (!name) return;
  // Freed however the host's calls end (its strings may throw where memory runs out).
  const std::unique_ptr<HostPath, void (*)(HostPath*)> stem(HostPathCopy(path), HostPathFree);
  if (!stem) {
    *name = HostString::Empty();
    return;
  }
  // The suffix is removed from the copy, since the caller's path is const and must keep it.
  HostPathClearSuffix(stem.get());
  *name = HostPathFileNameString(*stem);
}

bool StringEquals(const HostString& a, const HostString& b) {
  return KernelStringCompare(a.IsNull() ? HostString::Empty() : a, b, 2) == 0;
}

bool IsEmptyString(const HostString& text) { return text.IsNull() || text.Length() == 0; }

bool IsEmptyFilename(const HostPath& path) { return IsEmptyString(HostPathToString(path)); }

HostString StringFromUtf8(const char* text) { return FromChars(text, HOST_ENC_UTF8); }

HostString StringFromText(const char* text) { return FromChars(text, HOST_ENC_TEXT); }

bool ContainsString(const HostString& text, const HostString& pattern) {
  int32_t pos = 0;
  return HostStringFind(text, pattern, &pos, 0);
}

HostString StripWhitespace(const HostString& text) {
  std::u32string kept;
  // The full length is an upper bound, as characters are only dropped; blanks inside the text go
  // too, so "a b c" becomes "abc".
  kept.reserve(static_cast<size_t>(text.Length()));
  for (const char32_t c : text.Chars()) {
    if (!IsSpace(c)) kept += c;
  }
  return HostString(std::move(kept));
}

HostString NumberToString(int32_t number) {
  return HostStringFromCString(std::to_string(number).c_str(), HOST_ENC_UTF8);
}

CStringHolder::CStringHolder(const HostString& source)
    : text(source), copy(HostStringToCString(source, HOST_ENC_UTF8)) {}

CStringHolder::~CStringHolder() { ReleaseCStringHolder(this); }

void ReleaseCStringHolder(CStringHolder* holder) {
  if (!holder) return;
  if (holder->copy) KernelFree(holder->copy);
  // Clearing the pointer makes a repeated release harmless, which matters because the destructor
  // releases again after an explicit call. Pointers obtained from CStr() for a non-null copy end
  // here.
  holder->copy = nullptr;
  holder->text = HostString();
}

bool SetParameterById(HostNode* node, int32_t id, const HostValue* value) {
  if (!node) return false;
  // Goes through the node's own parameter call, whereas the gradient and spline setters write
  // straight into its data container.
  return HostNodeSetParameter(node, HostDescriptorId{id, 0, 0}, value, 0);
}

bool SetGradientParameter(HostNode* node, int32_t id, const HostGradient* gradient) {
  return SetCustomDataParameter(node, id, HOST_CUSTOMDATA_GRADIENT, gradient);
}

bool SetSplineParameter(HostNode* node, int32_t id, const HostSpline* spline) {
  return SetCustomDataParameter(node, id, HOST_CUSTOMDATA_SPLINE, spline);
}

bool AddUndoChange(HostDocument* doc, HostNode* node) { return HostDocumentAddUndo(doc, HOST_UNDO_CHANGE, node, 0); }
bool AddUndoNew(HostDocument* doc, HostNode* node) { return HostDocumentAddUndo(doc, HOST_UNDO_NEW, node, 0); }
bool AddUndoDelete(HostDocument* doc, HostNode* node) { return HostDocumentAddUndo(doc, HOST_UNDO_DELETE, node, 0); }

void SetHyperlink(HostDialog* dialog, int32_t gadgetId, const HostString& text, const HostString& link) {
  if (!dialog) return;
  HostCustomGui* gui = HostDialogFindCustomGui(dialog, gadgetId, HOST_CUSTOMGUI_HYPERLINK);
  // The host call takes the link before the text, the reverse of this function's parameter order.
  if (gui) HostHyperlinkSetLink(gui, link, text);
}

void DumpMemoryStatistics(const HostString& title) {
  HostContainer stats;
  // All figures come from this one snapshot, taken before any printing. Ids 1 to 4 are read with
  // the same meaning in DumpMemoryStatisticsLine, so change both together.
  HostGetMemoryStatistics(&stats);
  ConsolePrint("%s", kDotRule);
  ConsolePrintString(title);
  (Line() << "Memory In Use:  " << MemorySize(stats, 1)).Print();
  (Line() << "Memory Peak:  " << MemorySize(stats, 2)).Print();
  (Line() << "Total number of allocations:  " << Decimal(stats, 3)).Print();
  (Line() << "Current number of allocations:  " << Decimal(stats, 4)).Print();
  (Line() << "Texture buffer usage:  " << MemorySize(stats, 5)).Print();
  (Line() << "Vertex buffer usage:  " << MemorySize(stats, 6)).Print();
  ConsolePrint("%s", kDotRule);
}

void DumpMemoryStatisticsLine() {
  HostContainer stats;
  HostGetMemoryStatistics(&stats);
  (Line() << "Mem_Use:  " << MemorySize(stats, 1) << " Mem_Peak:  " << MemorySize(stats, 2)
          << " Total_alloc.:  " << Decimal(stats, 3) << " Cur_alloc.:  " << Decimal(stats, 4))
      .Print();
}

void DumpMatrix(const VexMatrix& matrix, const char* title) {
  // A null title is replaced because passing null to "%s" is undefined in printf-style formatting.
  ConsolePrint("======%s=======", title ? title : "");
  PrintAxis("off", matrix.off);
  PrintAxis("v1", matrix.v1);
  PrintAxis("v2", matrix.v2);
  PrintAxis("v3", matrix.v3);
}

void DumpVector(const HostVector& vector, const char* title) {
  ConsolePrint("======%s=======", title ? title : "");
  PrintAxis("v", vector);
}
