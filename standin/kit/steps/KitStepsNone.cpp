// The kit's steps as the material library ships: nothing happens at them.
#include "KitSteps.h"

void KitReached(KitStep, const char*) noexcept {}
