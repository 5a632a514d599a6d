// Unit scales of documents.
#include "host/HostUnitScale.h"

// Compares, reads and writes a scale and unit held as custom data, using dynamic_cast so that null
// or another data type gives false and leaves the outputs or the data untouched.
bool HostUnitScale::Equals(const HostCustomData& other) const {
  const auto* o = dynamic_cast<const HostUnitScale*>(&other);
  return o && o->scale == scale && o->unit == unit;
}

bool HostUnitScaleGet(const HostCustomData* data, double* scale, int32_t* unit) {
  const auto* u = dynamic_cast<const HostUnitScale*>(data);
  if (!u || !scale || !unit) return false;
  *scale = u->scale;
  *unit = u->unit;
  return true;
}

bool HostUnitScaleSet(HostCustomData* data, double scale, int32_t unit) {
  auto* u = dynamic_cast<HostUnitScale*>(data);
  if (!u) return false;
  u->scale = scale;
  u->unit = unit;
  return true;
}
