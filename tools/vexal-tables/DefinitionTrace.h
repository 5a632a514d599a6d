// vexal-tables: what the definition tables compiled into the material library register.
//
//   vexal-tables --trace LABEL
//
// prints one line per registration call that the four builders of a definition version
// make, in the order they make them (enumerations, channels, shaders, default sets), as
// the walkers of the library pass them: names and texts as the tables write them,
// angles already in radians, lengths unscaled. Every float is "%.17g" of the double;
// names and strings stand in double quotes with '\' and '"' escaped by a backslash.
#pragma once

#include <string>
#include <string_view>

#include "DefinitionRows.h"

// The trace of the given tables registered under a label, appended to *out.
void TraceDefinitionTables(const DefinitionTables& tables, const char* label, std::string* out);

// The trace of one label appended to *out; false, with nothing appended, for a label
// that is none of the nine.
bool TraceDefinitions(std::string_view label, std::string* out);

// The program: exit status 0 after a trace or the usage asked for with --help, 1 for a
// label that is none of the nine or a trace that cannot be written (with the system's
// reason where the stream leaves one in errno), 2 for a command line it does not
// understand; each failure says why in one line on `err` (a bad command line adds the
// usage). A reader that went away before the trace's end (EPIPE: `| head -1`) ends it
// quietly, with status 0: it has what it asked for. `outClosed`: the program started
// without standard output, so the trace, its product, cannot be given (status 1); the
// help and a bad call go as in every other program.
// Both streams are descriptors written through the programs' one writer (vxfloor::WriteWhole),
// which waits for room on a stream that another program made non-blocking.
int VexalTablesMain(int argc, const char* const* argv, int out, int err, bool outClosed = false);
