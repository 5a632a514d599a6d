// The tables of definition version 1_10: not built yet, so its builders register nothing.
#include "DefinitionRows.h"

extern const DefinitionTables kDefinitionTables_1_10;
const DefinitionTables kDefinitionTables_1_10 = {"1_10", false, true, {}, {}, {}, {}};
