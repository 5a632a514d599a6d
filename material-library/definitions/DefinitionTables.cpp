// Which tables each of the nine labels registers.
#include <string_view>

#include "DefinitionRows.h"

// Resolves a version label to constant tables defined in the per-version sources, linked by these
// names; 1_11 has no object of its own.
extern const DefinitionTables kDefinitionTables_1_2;
extern const DefinitionTables kDefinitionTables_1_5;
extern const DefinitionTables kDefinitionTables_1_6;
extern const DefinitionTables kDefinitionTables_1_7;
extern const DefinitionTables kDefinitionTables_1_8;
extern const DefinitionTables kDefinitionTables_1_9;
extern const DefinitionTables kDefinitionTables_1_10;
extern const DefinitionTables kDefinitionTables_1_12;

// Compares whole texts, so "1_1" does not match "1_10". The result points to an object with static
// lifetime, which the caller must not free. For "1_11" its label field reads "1_12", which is why
// the walkers take the label to register as a separate argument.
const DefinitionTables* FindDefinitionTables(std::string_view label) {
  if (label == "1_2") return &kDefinitionTables_1_2;
  if (label == "1_5") return &kDefinitionTables_1_5;
  if (label == "1_6") return &kDefinitionTables_1_6;
  if (label == "1_7") return &kDefinitionTables_1_7;
  if (label == "1_8") return &kDefinitionTables_1_8;
  if (label == "1_9") return &kDefinitionTables_1_9;
  if (label == "1_10") return &kDefinitionTables_1_10;
  // 1_11 is the records of 1_12, registered a second time under its own label.
  if (label == "1_11" || label == "1_12") return &kDefinitionTables_1_12;
  return nullptr;
}
