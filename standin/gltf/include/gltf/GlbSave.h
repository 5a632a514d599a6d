// The GLB library's interface (libvexal_gltf.so, over the host's public interface):
// saving a host document as binary glTF 2.0 (a GLB file), so that any viewer shows the
// building: every object a node in the document's hierarchy and order, polygon objects
// meshes (one primitive a material, in triangles), instances nodes sharing the mesh of
// the object they refer to, materials as metallic-roughness materials with their colour
// images inside the file, cameras, and lights as KHR_lights_punctual.
//
// The host's axes (Y up, left-handed, lengths in the document's unit) become glTF's (Y
// up, right-handed, metres): Z is mirrored and every polygon's winding reversed, so faces
// still face out. A camera or light with a Target tag is turned to face its target, its
// up staying up, as the tag turns it in the host.
//
// Hidden objects (editor and render mode both off) are left out with everything below
// them; an instance still shows the object it refers to, hidden or not. A layer's name
// goes into its nodes' extras ("layer"). What glTF cannot hold of a material (shader
// trees, layers, variations, reflection layers beyond roughness) is left out with one
// console line a material; a texture that cannot be read leaves its material's base
// colour alone, with one line naming it.
//
// The images go into the file whole, so only the document's own are taken: those in its
// folder or below it (a document loaded from a file), in the texture folder each import
// recorded where one of this user's imports used it (HostTextureFolderIsUsers), or in a
// folder the caller names. One that lies
// elsewhere, by whatever path (absolute, "..", a link leading out), is left out with one
// warning line naming it, its material drawn with its colour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostDocFile.h"
#include "host/HostObjects.h"

namespace vxfloor {
class Placement;
}

namespace vxgltf {

// Whether a save path asks for a GLB file: its name ends ".glb", in any case.
bool IsGlbPath(std::string_view path);

// Writes the document as a GLB file at `path` through the replacing writer (a
// temporary beside it, renamed over it; floor/Placing.h), for the writer vxfloor::kGlbWriter.
// HOST_FILEERROR_NONE when saved. HOST_FILEERROR_INVALID, with *why naming the object,
// for a document glTF cannot take (a coordinate that is not a finite number, a polygon
// naming a point its object does not have, a file past the format's 4 GiB): nothing is
// written then. Else as HostSaveDocumentFile: _OPEN (with the placement's Refusal when
// the target was refused), _WRITE, _OUTOFMEMORY. `progress` (may be null) hears the
// save as the document save's stage. With `compress` the meshes are quantized and
// meshopt-encoded (KHR_mesh_quantization, EXT_meshopt_compression; see docs/glb.md for
// what precision is kept and which readers open it). `imagesFrom`: folders the
// document's images may come from besides its own.
int32_t SaveGlbFile(const HostDocument* doc, const HostPath& path, std::string* why,
                    vxfloor::Placement* placement = nullptr, const HostDocumentProgress* progress = nullptr,
                    bool compress = false, const std::vector<HostPath>& imagesFrom = {});

}  // namespace vxgltf
