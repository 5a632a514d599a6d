#include "HostOutline.h"

#include <cstdint>
#include <string>

#include "host/HostCore.h"
#include "host/HostObjects.h"
#include "vexc4d_StringUtf8.h"

namespace {

// A name between quotes, its own quotes and backslashes escaped, so that the name ends
// where the line says and a backslash in it never reads as an escaped control character.
std::string Quoted(const HostString& name) {
  std::string text;
  for (const char c : name.Utf8()) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return "\"" + EscapeControls(text) + "\"";
}

std::string TypeName(int32_t type) {
  const HostString name = HostTypeName(type);
  return name.Length() > 0 ? EscapeControls(name.Utf8()) : "type " + std::to_string(type);
}

std::string Count(int32_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

std::string TagText(HostTag* tag) {
  const int32_t type = HostNodeGetType(tag);
  std::string text = TypeName(type);
  if (type != HOST_TAG_TEXTURE) return text;
  const HostNode* material = HostContainerGetLink(HostNodeGetDataContainer(tag), HOST_TEXTURETAG_MATERIAL);
  return text + (material ? " " + Quoted(HostNodeGetName(material)) : " (no material)");
}

std::string ObjectLine(HostObject* object) {
  const int32_t type = HostNodeGetType(object);
  std::string line = Quoted(HostNodeGetName(object)) + " " + TypeName(type);
  if (type == HOST_OBJECT_POLYGON)
    line += ", " + Count(HostObjectGetTagDataCount(object, HOST_TAG_POINT), "point") + ", " +
            Count(HostObjectGetTagDataCount(object, HOST_TAG_POLYGON), "polygon");
  const char* separator = "; tags: ";
  for (HostTag* tag = HostObjectGetFirstTag(object); tag; tag = HostTagGetNext(tag)) {
    line += separator + TagText(tag);
    separator = ", ";
  }
  return line;
}

}  // namespace

void PrintOutline(HostDocument* doc, const std::function<void(const std::string&)>& line) {
  HostNode* node = doc ? HostDocumentGetFirstObject(doc) : nullptr;
  if (!node) line("(no objects)");
  // Walked by the tree's own links, without a stack: a loaded document may be deep.
  size_t depth = 0;
  while (node) {
    line(std::string(2 * depth, ' ') + ObjectLine(static_cast<HostObject*>(node)));
    if (HostNode* child = HostNodeGetFirstChild(node)) {
      node = child;
      ++depth;
      continue;
    }
    while (node && !HostNodeGetNext(node)) {
      node = HostNodeGetParent(node);
      --depth;
    }
    if (node) node = HostNodeGetNext(node);
  }
}
