// The tables of definition version 1_5: not built yet, so its builders register nothing.
#include "DefinitionRows.h"

extern const DefinitionTables kDefinitionTables_1_5;
const DefinitionTables kDefinitionTables_1_5 = {"1_5", false, false, {}, {}, {}, {}};
