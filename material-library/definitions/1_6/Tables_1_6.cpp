// The tables of definition version 1_6: not built yet, so its builders register nothing.
#include "DefinitionRows.h"

extern const DefinitionTables kDefinitionTables_1_6;
const DefinitionTables kDefinitionTables_1_6 = {"1_6", false, true, {}, {}, {}, {}};
