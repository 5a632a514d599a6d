// What the programs (vexal-host, vexal-inspect, vexal-gen, vexal-tables) share where they
// meet the user's files and streams, in namespace vxfloor, one header a concern, lowest first:
//   System.h         the seam to the system, the system's words, the kinds of file
//   FileBasics.h     the look at a file and what a file begins as (the path and the file
//                    error codes are the vocabulary's: vocabulary/HostPath.h, HostFileError.h)
//   StopList.h       what a stop removes: temporaries, the lock, folders the run made
//   Stop.h           start, stop signals, memory that runs out
//   Lines.h          the programs' lines
//   RunFiles.h       the files of the run and the one open for reading
//   Writers.h        what each writer may replace, and the target check
//   ReplacingFile.h  a file written beside its target under a temporary name
//   Placing.h        putting a finished file in place: the one-step rename, the writer
// The floor is a shared library of its own below the host, resting on Common/ and the
// vocabulary alone (no file format), so that a tool links it without the host; the host library, the programs and the material library link it, and
// the process holds one copy of its state.
#pragma once

#include "floor/FileBasics.h"
#include "floor/Lines.h"
#include "floor/Placing.h"
#include "floor/ReplacingFile.h"
#include "floor/RunFiles.h"
#include "floor/Stop.h"
#include "floor/StopList.h"
#include "floor/System.h"
#include "floor/Writers.h"
