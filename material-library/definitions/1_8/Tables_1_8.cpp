// The tables of definition version 1_8: not built yet, so its builders register nothing.
#include "DefinitionRows.h"

extern const DefinitionTables kDefinitionTables_1_8;
const DefinitionTables kDefinitionTables_1_8 = {"1_8", false, true, {}, {}, {}, {}};
