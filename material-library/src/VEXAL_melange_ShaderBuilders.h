// The builders the shader dispatch hands its special nodes to: the layer shader, the
// reflectance layers of a material and the variation shader. Each reports its own
// failures; a null result leaves the dispatch's result empty.
//
// They walk references the dispatch does not see (a folder's children, a layer's
// sub-blocks, the variation shader's structures); each such reference goes on the
// context's guard stack, so a record that names its own node ends with a message.
#pragma once

#include "VEXAL_melange_ShaderBuilder.h"

// A layer shader (kit id 1011123) with the layer list its "SHADERS" names, or null.
BaseShader* CreateLayerShader(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                              bool skipParentParams);
// The reflectance layers an "RLS" root lists, added to the material.
void CreateReflectionShader(ShaderBuildContext& context, const ShaderNode& rlsRoot, BaseMaterial* material);
// One reflectance layer of the material for a "RefLayer" or "RefLayerT" node, or null.
ReflectionLayer* AddReflectionLayer(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                                    const KitString& paramName, BaseMaterial* material);
// A variation shader (kit id 1033825) with the texture layers its structures name, or null.
BaseShader* CreateVariationShader(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                                  bool skipParentParams);

// --- shared by the builders -------------------------------------------------------------------

// What a node parameter with an id gives its target.
enum class ParamValueKind {
  Nothing,     // nil: nothing is set
  Value,       // set `value` (an enumeration as its number, a "FILE" text, any non-text as it is)
  ShaderList,  // a text of a shader or structure type: `text` names the references
  Failed,      // an unknown enumeration text or a text of a plain code, after its message
};

// Resolves param by the parameter rules; value or text receive what is to be set.
ParamValueKind ResolveParamValue(const ShaderBuildContext& context, const ShaderNode& root, const XmlParam& param,
                                 const KitString& paramName, Variant& value, KitString& text);

// The image-alpha switches packed into a layer's "ImgAlpha" value (invAlpha brings
// useAlpha's bit with it).
int32_t PackImgAlpha(const ImgAlphaRecord& record);
