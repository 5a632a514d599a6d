// The last steps of the GLB save: the document gathered into the model, and the file
// made of the model's JSON and its binary chunk.
#pragma once

#include <string>

#include "GltfModel.h"
#include "floor/Placing.h"

namespace vxgltf {

// Gathers the document into the build's model through its codec: the codec's plan, the
// node tree walked (meshes, materials, cameras and lights made as the nodes need them),
// the cameras' planes, the buffers. False, with *why naming the object, for a document
// glTF cannot take.
bool Gather(Build& build, std::string* why);

// Whether a GLB of this JSON chunk and the model's binary chunk has a length the
// header's 32 bits hold.
bool FitsGlb(const std::string& json, const Model& model);
// The GLB: its header, the JSON chunk and the binary chunk, each chunk padded to 4 bytes
// as the format wants (the JSON with spaces, the binary with zeros); the binary's pieces
// made one by one as they go out, each mesh's by the codec, held to the offset and
// length it was laid out at. False when a put failed or a piece came out otherwise.
bool WriteGlb(Build& build, const std::string& json, const vxfloor::WriteBytes& put);

}  // namespace vxgltf
