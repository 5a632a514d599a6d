// The work one material record may make the shader-tree builder do.
//
// A record is untrusted, and a few bytes of it can describe a tree far larger than
// itself: names shared between shader lists, reflectance sub-blocks or merged
// structures are applied once per path to them, and the paths double (or grow
// thirteen-fold) at every level, with no cycle for the reference guard to see. So
// every node the builder visits costs one unit: each shader, gradient, spline, layer,
// reflectance layer and sub-block, merged structure, variation structure and layer,
// and each knot of a gradient or spline. A record gets units in proportion to the
// parameters it hands in; what it asks beyond them is cut, and its material keeps
// what was built up to there.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_MaterialRecordLayout.h"

class WorkBudget {
 public:
  // Units per parameter record, and per material record. A real record gives each
  // shader, layer and knot of its tree parameters of its own, and names each once, so
  // its tree costs about one unit per parameter; the preset shaders of the
  // definition tables add at most 19 units to any record (a cel or brick shader with
  // its preset gradients, named by a record of four parameters). Sixteen units a
  // parameter leave room for the names a real tree shares (a shader a variation's
  // layers name twice, a layer list naming a layer again), and the constant for the
  // presets of a record of few parameters. A record without parameters builds
  // nothing, so a call does at most 16 + 64 units per parameter record it is handed,
  // and as every unit adds a bounded piece to the document, the document is bounded
  // by the records too.
  static constexpr int64_t kUnitsPerParam = 16;
  static constexpr int64_t kUnitsPerRecord = 64;

  explicit WorkBudget(int64_t units) : limit_(units) {}
  // The units a record's parameters allow (a null array or a negative count is no
  // parameters).
  static WorkBudget ForRecord(const MaterialRecord& record) {
    const int64_t params = record.params && record.paramCount > 0 ? record.paramCount : 0;
    return WorkBudget(kUnitsPerParam * params + kUnitsPerRecord);
  }

  // One unit; false, with nothing spent, once none is left.
  bool Spend() {
    if (used_ >= limit_) return false;
    ++used_;
    return true;
  }
  // Work already done (the knots of a gradient just built): counted even past the
  // limit, so that the next Spend refuses.
  void Charge(int64_t units) { used_ += units > 0 ? units : 0; }

 private:
  int64_t limit_;
  int64_t used_ = 0;
};
