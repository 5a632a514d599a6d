// The host's modelling commands, run on one object through a command record.
//
//   217  align normals: turns the polygons of each connected part to agree with
//        their first polygon's winding.
//   222  untriangulate: joins pairs of triangles that share an edge into quads
//        when their normals differ by at most setting 2161 (radians); 2121 keeps
//        only convex results, 2143 allows joins across polygon selections (the
//        stand-in has no selections, so it only is recorded).
//   227  optimise: 2077 merges points closer than 2076 (grid hashing, linear in
//        the points), 2079 drops points that no polygon uses, 2078 drops
//        degenerate polygons (fewer than three distinct points).
//   255  phong normals: writes a normal tag from the object's phong tag (the
//        averaged normals of the polygons at each point within the phong angle).
//
// Each refreshes the object's UVW tag entries when polygons are dropped, so
// polygons and their UVWs stay in step.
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
// missing or unsuitable object, or a refusal.
bool HostRunModelingCommand(int32_t command, HostModelingRecord* record);

// Failure injection: the n-th run of the command from now fails (1 = the next); 0 = none.
void HostTestFailModelingCommandAt(int32_t command, int32_t n);
// Runs of each command so far (since HostTestReset).
int32_t HostTestModelingCommandRuns(int32_t command);
