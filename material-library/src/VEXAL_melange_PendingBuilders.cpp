// The layer, reflectance and variation builders are not part of the library yet:
// their nodes take the dispatch's failure path, so nothing is created for them and
// the material's other parameters are set as usual.
#include "VEXAL_melange_ShaderBuilders.h"

BaseShader* CreateLayerShader(ShaderBuildContext&, const ShaderNode&, const KitString&, bool) { return nullptr; }

void CreateReflectionShader(ShaderBuildContext&, const ShaderNode&, BaseMaterial*) {}

ReflectionLayer* AddReflectionLayer(ShaderBuildContext&, const ShaderNode&, const KitString&, const KitString&,
                                    BaseMaterial*) {
  return nullptr;
}

BaseShader* CreateVariationShader(ShaderBuildContext&, const ShaderNode&, const KitString&, bool) { return nullptr; }
