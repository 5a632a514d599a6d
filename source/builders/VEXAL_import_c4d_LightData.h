// A light's parameter block mapped onto a host light object.
//
// The block's parameters (C4D_<channel>_<name>) are grouped by channel, every channel
// the block touches is copied from the light mapper with all its defaults, the block's
// values replace the defaults, and the finished tree is set on a new light object
// (type 5102). Gradient-valued parameters become host gradients (ShaderApplier).
// Every light maps with the mapper's one version, "ALL", whatever version it asks for.
//
// One LightData lives inside one light's creation: construct, ask IsUsable, build,
// take the light object, destroy.
#pragma once

#include <cstdint>
#include <memory>

#include "VEXAL_import_XmlMap.h"
#include "VEXAL_import_c4d_MaterialRecord.h"
#include "host/HostData.h"
#include "host/HostString.h"

class Attrib;
class HostObject;

// What a shader reference of a light became: the light tables only make gradients.
enum CreatedShaderKind : int32_t {
  kCreatedNone = 0,
  kCreatedGradient = 2,
};

struct HostGradientDeleter {
  void operator()(HostGradient* g) const { HostGradientFree(g); }
};
using HostGradientPtr = std::unique_ptr<HostGradient, HostGradientDeleter>;

// What one shader reference of a light's tree became.
struct CreatedShader {
  HostString name;   // the reference
  int32_t kind = kCreatedNone;
  HostGradientPtr gradient;   // owned until it is stored on the light (a copy is stored)
};

// Turns the shader references of one light's tree into host data. Reads the tree and
// the mapper only; the nesting of the nodes it reads is bounded where the tree is built
// and where a gradient is filled.
class ShaderApplier {
 public:
  ShaderApplier(const SharedValueContext* converter, XmlTreeCounters* counters, DefaultTree* tree,
                const XmlVersion& version);

  // out->kind is kCreatedGradient with the gradient, or kCreatedNone after an "Error: " line.
  void CreateShader(CreatedShader* out, const HostString& reference);
  // Stores a made gradient as parameter `id` of the light; false (and a message) for
  // anything else.
  bool SetMaterialShader(HostObject* light, int32_t id, const CreatedShader& result);

 private:
  ShaderDataContext data_;
};

class LightData {
 public:
  // Collects the block's parameters and resolves its version and photometric file.
  LightData(const SharedValueContext* converter, Attrib* attrib, const MaterialRecord* paramBlock, int32_t lightIndex);
  // Frees a light object that nobody took.
  ~LightData();
  LightData(const LightData&) = delete;
  LightData& operator=(const LightData&) = delete;

  int32_t IsUsable() const { return usable_; }
  // Builds the tree, allocates the light and sets the tree on it. Returns 1; without
  // memory for the object the light stays null ("Error: cannot allocate LightObject").
  int32_t BuildLightObject();
  // The light object, now the caller's; null when none was made.
  HostObject* TakeLightObject();

  const DefaultTree& Tree() const { return tree_; }
  const XmlVersion& RequestedVersion() const { return requested_; }
  const XmlVersion& ResolvedVersion() const { return resolved_; }
  const HostPath& PhotometricPath() const { return photometricPath_; }

 private:
  void CollectLightParameters(const MaterialRecord* paramBlock);
  void ResolveVersion(int32_t lightIndex);
  int32_t ApplyLightParameters();
  void ApplyParameter(ShaderApplier& applier, const HostString& channel, const HostString& name, const XmlParam& param);

  // The run's converter with the texture folder as the import has it for this light.
  SharedValueContext values_;
  const SharedValueContext* converter_ = nullptr;
  std::unique_ptr<TreeBuildContext> builder_;
  Attrib* attrib_;
  XmlTreeCounters counters_;
  int32_t seen_ = 0, accepted_ = 0, refused_ = 0;
  int32_t requestedMain_ = 0, requestedSub_ = 0;
  ParamGroupMap groups_;
  ParamGroupMap shaderGroups_;
  int32_t lightIndex_ = -1;
  XmlVersion requested_;
  XmlVersion resolved_;
  int32_t usable_ = 0;
  HostString photometricName_;
  // The photometric file in the texture folder, under the file name the texture
  // extraction used; empty when the file could not be had.
  HostPath photometricPath_;
  DefaultTree tree_;
  HostObject* lightObject_ = nullptr;
};
