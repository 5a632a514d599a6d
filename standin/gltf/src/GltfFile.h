// The GLB file made of the model's JSON and its binary chunk (GltfFile.cpp).
#pragma once

#include <string>

#include "GltfModel.h"
#include "floor/Placing.h"

namespace vxgltf {

// Whether a GLB of this JSON chunk and the model's binary chunk has a length the
// header's 32 bits hold.
bool FitsGlb(const std::string& json, const Model& model);
// The GLB: its header, the JSON chunk and the binary chunk, each chunk padded to 4 bytes
// as the format wants (the JSON with spaces, the binary with zeros); the binary's pieces
// made one by one as they go out, each mesh's by the codec, held to the offset and
// length it was laid out at. False when a put failed or a piece came out otherwise.
bool WriteGlb(Build& build, const std::string& json, const vxfloor::WriteBytes& put);

}  // namespace vxgltf
