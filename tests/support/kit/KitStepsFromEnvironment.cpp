// The kit's steps in the tests' build of the material library: a run that sets
// VEXAL_KIT_SIGNAL_DURING_SAVE=S raises signal S, once, while a document the library
// saves (the import's material file) is whole beside its file and not yet renamed, as a
// user's Ctrl-C would come at that moment.
#include <atomic>
#include <csignal>
#include <cstdlib>

#include "../TestVariables.h"
#include "KitSteps.h"

namespace {

int SignalFromEnvironment() {
  const char* value = std::getenv(test_variables::kKitSignalDuringSave);
  return value ? static_cast<int>(std::strtol(value, nullptr, 10)) : 0;
}

}  // namespace

void KitReached(KitStep step, const char*) noexcept {
  static std::atomic<int> signal{SignalFromEnvironment()};
  if (step != KitStep::DocumentWritten) return;
  if (const int raised = signal.exchange(0)) std::raise(raised);
}
