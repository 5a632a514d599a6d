// The objects of one import run that the builders of the object tree work with. The
// driver owns every one of them; the hierarchy and the polygon builder each keep the
// same context and own none of it.
#pragma once

struct SceneModel;
class ImportOptions;
class Attrib;
class Memory;
struct PolygonData;
class Light;

struct BuildContext {
  const SceneModel* scene = nullptr;   // the model the reader loaded, read-only
  ImportOptions* options = nullptr;
  Attrib* attrib = nullptr;
  Memory* memory = nullptr;            // its index tables built for the settings
  PolygonData* data = nullptr;
  Light* light = nullptr;              // null: elements get no lights
};
