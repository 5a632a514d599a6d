// The tables of definition version 1_7: not built yet, so its builders register nothing.
#include "DefinitionRows.h"

extern const DefinitionTables kDefinitionTables_1_7;
const DefinitionTables kDefinitionTables_1_7 = {"1_7", false, true, {}, {}, {}, {}};
