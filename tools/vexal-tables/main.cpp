// vexal-tables: see DefinitionTrace.h.
#include <unistd.h>

#include <iostream>

#include "DefinitionTrace.h"
#include "floor/Floor.h"

int main(int argc, char** argv) {
  vxfloor::PrepareProgram();
  // The trace is the product: a run started without standard output cannot give it, as
  // one whose output is full or gone cannot. Its help goes where every program's does.
  return VexalTablesMain(argc, argv, std::cout, std::cerr, vxfloor::StreamClosedAtStart(STDOUT_FILENO));
}
