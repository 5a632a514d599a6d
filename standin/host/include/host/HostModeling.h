// The host's modelling commands, run on one polygon object through a command
// record. Settings are read from record->settings; a missing setting takes the
// default named below.
//
//   217  align normals: turns the polygons of each connected part (polygons
//        sharing an edge) to agree with the winding of its lowest-index polygon.
//   222  untriangulate: joins pairs of triangles that share an edge and wind the
//        same way into quads when their normals differ by at most setting 2161
//        (radians, default 0); 2121 keeps only convex results (default on); 2143
//        allows joins across polygon selections (the stand-in has no selections,
//        so it is only read). Greedy in polygon order; the quad takes the first
//        triangle's place.
//   227  optimise: 2077 merges points within 2076 of each other (distance <= the
//        tolerance, 0 = exactly equal; a point joins the lowest-index kept point
//        in reach; grid hashing, linear in the points) and drops the merged ones;
//        2079 drops points that no polygon uses; 2078 drops polygons with fewer
//        than three distinct points and turns quads with three into triangles
//        (a, b, c, c). Defaults: 2077, 2078, 2079 on, 2076 = 0.
//   255  phong normals: writes the object's normal tag (made after its last tag
//        when it has none) from its phong tag: each corner gets the mean normal
//        of the polygons at its point within the phong angle. Refused without a
//        phong tag.
//
// Whenever polygons are dropped, joined, collapsed or turned, the entries of the
// object's UVW and normal tags move with them (turned normals are negated), so
// polygons and their tag entries stay in step. Point and polygon order are kept
// otherwise. A refused command changes nothing; polygons whose corners lie
// outside the point array are refused.
#pragma once

#include <cstdint>

#include "host/HostObjects.h"

enum HostModelingCommandId : int32_t {
  HOST_COMMAND_ALIGN_NORMALS = 217,
  HOST_COMMAND_UNTRIANGULATE = 222,
  HOST_COMMAND_OPTIMIZE = 227,
  HOST_COMMAND_PHONG_NORMALS = 255,
};
enum HostOptimizeSetting : int32_t {
  HOST_OPTIMIZE_TOLERANCE = 2076,
  HOST_OPTIMIZE_POINTS = 2077,
  HOST_OPTIMIZE_POLYGONS = 2078,
  HOST_OPTIMIZE_UNUSEDPOINTS = 2079,
  HOST_UNTRIANGULATE_CONVEX = 2121,
  HOST_UNTRIANGULATE_SELECTIONS = 2143,
  HOST_UNTRIANGULATE_ANGLE = 2161,
};

struct HostModelingRecord {
  HostDocument* document = nullptr;
  HostObject* object = nullptr;
  HostContainer* settings = nullptr;   // not owned
  int32_t mode = 0;
  int32_t flags = 0;
};

HostModelingRecord* HostModelingRecordAlloc();
void HostModelingRecordFree(HostModelingRecord* record);
// Runs the command on the record's object; false for an unknown command, a
// missing or unsuitable object, or a refusal (also a failure a test injected,
// host/HostTest.h).
bool HostRunModelingCommand(int32_t command, HostModelingRecord* record);
