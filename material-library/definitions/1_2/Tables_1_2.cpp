// The tables of definition version 1_2: not built yet, so its builders register nothing.
#include "DefinitionRows.h"

extern const DefinitionTables kDefinitionTables_1_2;
const DefinitionTables kDefinitionTables_1_2 = {"1_2", false, false, {}, {}, {}, {}};
