// The library's parameter-definition database: built anew on every call of
// CreateMelangeMaterialFile from the compiled-in tables of the nine definition
// versions, each version by its four builders (enumerations, channels, shaders,
// default sets: the builders of DefinitionBuilders.h over the kit's traits), then
// listed in the version list in ascending order.
#pragma once

#include <memory>

#include "VEXAL_melange_KitTraits.h"

// A fresh database with the length scale and every version registered, or null when
// it cannot be allocated. Registration failures are reported and skipped.
std::unique_ptr<XmlMap> BuildMaterialXmlMap(double lengthScale);

