// What the programs (vexal-host, vexal-inspect, vexal-gen, vexal-tables) share where they
// meet the user's files and streams, one header a concern, lowest first:
//   HostSystem.h     the seam to the system, the system's words, the kinds of file
//   HostFileBasics.h a path's text, the host's file errors, the look at a file
//   HostStop.h       start, stop signals and the run's temporaries
//   HostLines.h      the programs' lines
//   HostRunFiles.h   the files of the run and the one open for reading
//   HostWriters.h    what each writer may replace, and the target check
//   HostPlacing.h    putting a finished file in place: the one-step rename, the writer
// The floor sits below the host and rests on the document format and Common/ alone, so
// that a tool links it without the host.
#pragma once

#include "programs/HostFileBasics.h"
#include "programs/HostLines.h"
#include "programs/HostPlacing.h"
#include "programs/HostRunFiles.h"
#include "programs/HostStop.h"
#include "programs/HostSystem.h"
#include "programs/HostWriters.h"
