// vexal-tables: see DefinitionTrace.h.
#include <unistd.h>

#include <new>

#include "DefinitionTrace.h"
#include "floor/Floor.h"

namespace {

// Said without the heap's help; the trace is not given.
int OutOfMemory() {
  vxfloor::WriteWhole(STDERR_FILENO, {"vexal-tables: out of memory\n"});
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  vxfloor::PrepareProgram();
  // The trace is the product: a run started without standard output cannot give it, as
  // one whose output is full or gone cannot. Its help goes where every program's does.
  if (!vxfloor::HeapStarts()) return OutOfMemory();
  try {
    return VexalTablesMain(argc, argv, STDOUT_FILENO, STDERR_FILENO, vxfloor::StreamClosedAtStart(STDOUT_FILENO));
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}
