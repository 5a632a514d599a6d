// The unit scale a document keeps in its settings (kind 2, id 2117): how long one
// unit of the document is, and in which unit the user works.
#pragma once

#include <cstdint>
#include <memory>

#include "host/HostData.h"

constexpr int32_t HOST_CUSTOMDATA_UNITSCALE = 200000275;
constexpr int32_t HOST_DOCUMENT_SETTINGS_KIND = 2;
constexpr int32_t HOST_DOCUMENT_UNITSCALE = 2117;

// Units: 1 km, 2 m, 3 cm, 4 mm, 5 µm, 6 nm, 7 mile, 8 yard, 9 foot, 10 inch.
enum HostUnit : int32_t {
  HOST_UNIT_KM = 1, HOST_UNIT_M, HOST_UNIT_CM, HOST_UNIT_MM, HOST_UNIT_UM, HOST_UNIT_NM,
  HOST_UNIT_MILE, HOST_UNIT_YARD, HOST_UNIT_FOOT, HOST_UNIT_INCH
};

class HostUnitScale final : public HostCustomData {
 public:
  int32_t Type() const override { return HOST_CUSTOMDATA_UNITSCALE; }
  std::unique_ptr<HostCustomData> Clone() const override { return std::make_unique<HostUnitScale>(*this); }
  bool Equals(const HostCustomData& other) const override;

  double scale = 1.0;
  int32_t unit = HOST_UNIT_CM;
};

// Gives the document its unit scale {1.0, cm} under settings kind 2, entry 2117,
// unless a unit scale is there already. New and loaded documents always have one.
class HostDocument;
void HostDocumentEnsureUnitScale(HostDocument* doc);

// False (outputs unchanged) when `data` is no unit scale of this host.
bool HostUnitScaleGet(const HostCustomData* data, double* scale, int32_t* unit);
bool HostUnitScaleSet(HostCustomData* data, double scale, int32_t unit);
