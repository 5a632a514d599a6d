// The builders the shader dispatch hands its special nodes to: the layer shader, the
// reflectance layers of a material and the variation shader. Each reports its own
// failures; a null result leaves the dispatch's result empty.
#pragma once

#include "VEXAL_melange_ShaderBuilder.h"

// A layer shader (kit id 1011123) with the layer list its "SHADERS" names, or null.
BaseShader* CreateLayerShader(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                              bool skipParentParams);
// The blend values a node inherits from "BlendBaseShader" and its own parameters,
// set on its layer of a layer list; true.
bool SetLayerParentParams(ShaderBuildContext& context, const ShaderNode& root, BlendLayer* layer);
bool SetLayerParams(ShaderBuildContext& context, const ShaderNode& root, BlendLayer* layer);
// The reflectance layers an "RLS" root lists, added to the material.
void CreateReflectionShader(ShaderBuildContext& context, const ShaderNode& rlsRoot, BaseMaterial* material);
// One reflectance layer of the material for a "RefLayer" or "RefLayerT" node, or null.
ReflectionLayer* AddReflectionLayer(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                                    const KitString& paramName, BaseMaterial* material);
// A variation shader (kit id 1033825) with the texture layers its structures name, or null.
BaseShader* CreateVariationShader(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                                  bool skipParentParams);
