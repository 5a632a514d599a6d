// The hooks the application supplies and the kit calls. The kit defines none of
// them: a program that links the kit defines every one (the material library its
// own, the kit's tests theirs).
//
// What the kit relies on:
// - HostGetWriterInfo: the writer's id and application name, asked when a document is
//   made and again when it is saved; both are recorded in the file.
// - HostWriteFile: writes a file the kit saves (DocumentSave), whole or not at all:
//   `content` puts the file's bytes, in order, through the `put` it is given; a false
//   from either leaves the path as it was. True when the whole file is at `path`. The
//   kit writes no file itself: whoever links it places the file, beside it and then
//   renamed, and removes what a stop meanwhile leaves.
// - HostMemAlloc (uninitialised) and HostMemAllocClear (zero-filled) give a block of
//   `size` bytes or null; HostMemRealloc resizes as the C library's realloc does
//   (null: the block is untouched); HostMemFree frees a non-null block and sets the
//   pointer to null. Every block the kit allocates comes from these (KitBase.h).
// - HostAllocRootMaterial, ...Object, ...Layer, ...RenderData, ...ViewPanel: a new list
//   head of that class for a new document (null: the document cannot be made).
// - HostAllocLayerObject: a new layer node.
// - HostAllocObjectData, HostAllocTagData, HostAllocShaderData: the node data of a type
//   id. `known` says whether the application serves the id; for an unknown id the
//   answer is null and the node goes without node data. A known id with a null
//   answer means the data could not be made.
// Everything returned is allocated with `new` on the kit's classes (whose allocation
// goes through HostMemAllocClear), and the kit deletes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "kit/KitNodeData.h"
#include "kit/KitNodes.h"
#include "kit/KitString.h"

void HostGetWriterInfo(int32_t& writerId, KitString& applicationName);

using KitPutBytes = std::function<bool(std::string_view bytes)>;
using KitFileContent = std::function<bool(const KitPutBytes& put)>;
bool HostWriteFile(const FilePath& path, const KitFileContent& content);

void* HostMemAlloc(int64_t size);
void* HostMemAllocClear(int64_t size);
void* HostMemRealloc(void* block, int64_t size);
void HostMemFree(void*& block);

RootMaterial* HostAllocRootMaterial();
RootObject* HostAllocRootObject();
RootLayer* HostAllocRootLayer();
RootRenderData* HostAllocRootRenderData();
RootViewPanel* HostAllocRootViewPanel();
LayerObject* HostAllocLayerObject();

NodeData* HostAllocObjectData(int32_t objectTypeId, bool& known);
NodeData* HostAllocTagData(int32_t tagTypeId, bool& known);
NodeData* HostAllocShaderData(int32_t shaderTypeId, bool& known);
