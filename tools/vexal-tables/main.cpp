// vexal-tables: see DefinitionTrace.h.
#include <iostream>

#include "DefinitionTrace.h"

int main(int argc, char** argv) { return VexalTablesMain(argc, argv, std::cout, std::cerr); }
