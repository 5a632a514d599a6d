// One material record turned into a standard material and, when the record asks for
// grass, a grass material. The builder groups the record's parameters (by group name,
// and by shader index for the record's own shaders), resolves the definition version
// the record was written for, merges the record into that version's default tree and
// sets the tree on a new material named by the record's index.
//
// The record comes from the plug-in through a C interface: a null parameter array or
// a negative count is no parameters, texts are read within their fields, numbers
// become integers by one saturating conversion. The shader trees of both materials
// are paid for from one budget in proportion to the record's parameters
// (VEXAL_melange_WorkBudget.h); a material cut short at it says so.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_MaterialRecordLayout.h"
#include "VEXAL_melange_KitTraits.h"
#include "VEXAL_melange_WorkBudget.h"

class ShaderBuildContext;

class MaterialBuilder {
 public:
  // Collects the record's parameters and resolves its version.
  MaterialBuilder(const SharedValueContext* values, const MaterialRecord* records, int32_t index);
  // Frees a material that was built but not taken.
  ~MaterialBuilder();
  MaterialBuilder(const MaterialBuilder&) = delete;
  MaterialBuilder& operator=(const MaterialBuilder&) = delete;

  // Builds the trees and the materials; 1.
  int32_t BuildMaterials();

  bool Resolved() const { return resolved_; }
  int32_t GrassState() const { return grassState_; }
  // The materials handed to the document, which owns them from then on.
  BaseMaterial* TakeMainMaterial();
  BaseMaterial* TakeGrassMaterial();

 private:
  // The tests' view of the version a record resolved to.
  friend struct MaterialBuilderProbe;

  void CollectParams(const MaterialRecord& record);
  bool ResolveVersion(const MaterialRecord& record, int32_t index);
  void BuildTree(DefaultTree& tree, bool grass);
  int32_t CreateMaterial(DefaultTree& tree, bool grass);
  int32_t ApplyChannelTree(DefaultTree& tree, BaseMaterial* material);
  void ApplyChannelParam(ShaderBuildContext& context, const VexChannel& channel, const KitString& name,
                         const XmlParam& param, BaseMaterial* material);

  const SharedValueContext* values_;
  ParamGroupMap groups_;
  ParamGroupMap shaderGroups_;
  XmlTreeCounters counters_;
  TreeBuildContext context_;
  int32_t requestedMain_ = 0;
  int32_t requestedSub_ = 0;
  KitString recordName_;
  int32_t index_ = 0;
  XmlVersion requestedVersion_;
  XmlVersion resolvedVersion_;
  bool resolved_ = false;
  int32_t grassState_ = 0;
  DefaultTree mainTree_;
  DefaultTree grassTree_;
  WorkBudget budget_;
  BaseMaterial* mainMaterial_ = nullptr;
  BaseMaterial* grassMaterial_ = nullptr;
};

// The standard and grass material types the builder allocates.
constexpr int32_t kStandardMaterialType = 5703;
constexpr int32_t kGrassMaterialType = 1028461;
