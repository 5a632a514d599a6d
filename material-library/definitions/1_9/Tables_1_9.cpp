// The tables of definition version 1_9: not built yet, so its builders register nothing.
#include "DefinitionRows.h"

extern const DefinitionTables kDefinitionTables_1_9;
const DefinitionTables kDefinitionTables_1_9 = {"1_9", false, true, {}, {}, {}, {}};
