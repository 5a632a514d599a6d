// Small helpers shared by the kit's tests: owning handles and name lists.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/Kit.h"
#include "kit/KitTest.h"
#include "KitTestHooks.h"

namespace kittest {

// A document freed at the end of the test.
struct Doc {
  BaseDocument* doc = DocumentAlloc();
  ~Doc() { DocumentFree(doc); }
};

// The names of the shaders of a node's shader list, in order.
inline std::vector<std::string> ShaderNames(const BaseList2D* owner) {
  std::vector<std::string> names;
  for (const BaseShader* s = NodeGetFirstShader(owner); s; s = ShaderGetNext(s)) names.push_back(NodeGetName(s).Utf8());
  return names;
}

inline std::vector<std::string> MaterialNames(const BaseDocument* doc) {
  std::vector<std::string> names;
  for (const BaseMaterial* m = DocumentGetFirstMaterial(doc); m; m = MaterialGetNext(m))
    names.push_back(NodeGetName(m).Utf8());
  return names;
}

inline KitString Text(const char* utf8) { return KitStringFromCString(utf8, KIT_ENC_UTF8); }

template <typename Node>
Node* Named(Node* node, const char* name) {
  NodeSetName(node, Text(name));
  return node;
}

// Resets the injection before and after every test.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override { KitTestReset(); }
  void TearDown() override { KitTestReset(); }
};

}  // namespace kittest
