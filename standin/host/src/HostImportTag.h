// What the host knows of the tag the plug-in puts on the root of each import (its
// registered tag, its entries named by the plug-in's own table): the texture folder the
// import used, which the document file holds as an image path and the GLB save takes
// images from.
#pragma once

#include <cstdint>

#include "host/HostObjects.h"

namespace hostimport {

constexpr int32_t kTag = HOST_IMPORT_TAG;
// The texture folder the import used, as it resolved it (after a fall-back to "tex"
// beside the project): a path. Not the texture folder setting, which is the user's.
constexpr int32_t kTextureFolderUsed = HOST_IMPORTTAG_TEXTUREFOLDER;

}  // namespace hostimport
