// The scene's lights as host light objects (type 5102).
//
// A light whose record carries parsed parameters is mapped through LightData and the
// plug-in's light tables; any other light is a plain light filled from the record's
// base fields. Either way the light is named, placed, given a target Null and a target
// expression tag when its type points somewhere, inserted and put on its element's
// layer.
//
// Lights of elements in a chosen instance group are made by CreateElementLights while
// the hierarchy creates the element's object; every other light is made by BuildLights
// under one lights group Null, after the cameras.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VEXAL_import_c4d_BuildContext.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "host/HostData.h"
#include "host/HostString.h"

struct SceneModel;
class Attrib;
class HostObject;
class XmlMapper;
struct ElementRecord;

class Light {
 public:
  // Builds below the context's root, in its document; the context's attrib must be made.
  explicit Light(const BuildContext* context);
  ~Light();
  Light(const Light&) = delete;
  Light& operator=(const Light&) = delete;

  // Every light outside the chosen instance groups, from the last record to the
  // first. 0, 14001 when the user cancels, or a result code.
  int32_t BuildLights();
  // The lights of one element under the element's object `holder`; `name` is the
  // object's name, `isBase` the caller's base flag (it decides the mirroring).
  int32_t CreateElementLights(HostObject* holder, int32_t element, bool isBase, HostString name);

  // One light under `parent`; nothing when the parent is protected by an UpdateTag.
  int32_t CreateLight(HostObject* parent, int32_t lightIndex, int32_t elementIndex, const HostString& name,
                      bool isBase);
  // Naming, placement, target Null and tag, insertion and layer of a made light.
  int32_t PlaceLight(HostObject* light, int32_t lightIndex, bool isPlain, HostObject* parent, int32_t elementIndex,
                     const HostString& name, bool isBase);
  // The record's base fields onto a plain light; always true.
  bool SetLightBaseParameters(HostObject* light, int32_t lightIndex);
  // Sets the object's position to a scene point in the element's local frame.
  void SetLightPositionInElement(HostObject* object, int32_t elementIndex, bool isBase, const HostVector& point);
  // The layer of the light's element; 0 when layers are off or there is none.
  int32_t AssignLightLayer(HostObject* object, int32_t lightIndex);

 private:
  Attrib* attrib_;
  const ImportOptions* options_;
  const SceneModel* scene_;
  const BuildContext* context_;

  // The element of that index, or null for -1 and for an index outside the table.
  const ElementRecord* ElementOf(int32_t elementIndex) const;

  // Fills the index of lights by element on the first call; false without memory.
  bool IndexLightsByElement();

  // The light mapper and its value converter are made when the first mapped light
  // needs them, so they take the import's settled length scale.
  std::unique_ptr<XmlMapper> mapper_;
  // The light records of element e are lightsByElement_[lightStart_[e] .. lightStart_[e + 1]),
  // in record order, so each element finds its lights without a scan of all of them.
  std::vector<int32_t> lightStart_;
  std::vector<int32_t> lightsByElement_;
};
