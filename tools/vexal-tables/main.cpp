// vexal-tables: see DefinitionTrace.h.
#include <iostream>

#include "DefinitionTrace.h"
#include "programs/HostProgram.h"

int main(int argc, char** argv) {
  HostPrepareProgram();
  return VexalTablesMain(argc, argv, std::cout, std::cerr);
}
