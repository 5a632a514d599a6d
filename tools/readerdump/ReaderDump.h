// vexal-inspect: runs the scene reader alone on one file and prints what it holds.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "VEXAL_import_c4d_Loader.h"
#include "floor/Floor.h"

struct InspectOptions {
  std::string file;
  std::string jsonOut;     // empty: no dump
  bool full = false;       // add points, uvws and polygons to the dump
  double scale = 1.0;
  double uvScale = 1.0;
};

// The reader's model as JSON: version, counts, box, every table's records.
nlohmann::json LoaderToJson(const Loader& loader, bool full);

// Opens, checks, lists and loads the file as the import does; prints a summary of
// the loaded tables, writes the dump (the host's replacing writer: an interrupted or
// failed dump keeps an earlier file) and, last, prints "result: <code>". Returns the exit
// status: 0 when the code is 0, 1 when it is not or when standard output did not take
// the listing whole (said on standard error with the system's reason; a reader that went
// away, EPIPE, has what it asked for and is not a failure).
int RunInspect(const InspectOptions& options);
