// The tables of definition version 1_12: not built yet, so its builders register nothing.
#include "DefinitionRows.h"

extern const DefinitionTables kDefinitionTables_1_12;
const DefinitionTables kDefinitionTables_1_12 = {"1_12", false, true, {}, {}, {}, {}};
