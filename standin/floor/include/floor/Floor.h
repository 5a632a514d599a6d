// What the programs (vexal-host, vexal-inspect, vexal-gen, vexal-tables) share where they
// meet the user's files and streams, in namespace vxfloor, one header a concern, lowest first:
//   System.h      the seam to the system, the system's words, the kinds of file
//   FileBasics.h  a path's text, the host's file errors, the look at a file
//   Stop.h        start, stop signals and the run's temporaries
//   Lines.h       the programs' lines
//   RunFiles.h    the files of the run and the one open for reading
//   Writers.h     what each writer may replace, and the target check
//   Placing.h     putting a finished file in place: the one-step rename, the writer
// The floor is a shared library of its own below the host, resting on the document format
// and Common/ alone, so that a tool links it without the host; the host library and the
// programs link it, and the process holds one copy of its state.
#pragma once

#include "floor/FileBasics.h"
#include "floor/Lines.h"
#include "floor/Placing.h"
#include "floor/RunFiles.h"
#include "floor/Stop.h"
#include "floor/System.h"
#include "floor/Writers.h"
