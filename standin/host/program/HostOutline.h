// The document's tree as a person reads it (vexal-host --outline).
#pragma once

#include <functional>
#include <string>

class HostDocument;

// One line per object, depth first and indented two spaces a level: its name, its type,
// a polygon object's point and polygon counts, and its tags by type (a texture tag with
// its material's name):
//   "Brick" Null; tags: Texture "Brick"
//     "Walls - Exterior :: Brick" Polygon, 106 points, 88 polygons; tags: Phong, UVW, Normal
// Names are quoted, with control characters escaped as the console shows them.
// "(no objects)" for a document without any, or none at all.
// Each line goes to `line`, without its line break.
void PrintOutline(HostDocument* doc, const std::function<void(const std::string&)>& line);
