// The places of the kit's work that another party may act at. The kit says when it comes
// to one; what happens there is the linking program's choice, made at link time: the
// material library links the kit's own definition (kitstandin_steps, which does nothing),
// and the tests' build of the library links one of theirs, which plays a user's Ctrl-C
// there. Nothing of the kind is read or kept by the kit itself.
#pragma once

enum class KitStep {
  DocumentWritten,  // a saved document's whole text is beside its file, before the rename
};

// The kit has come to `step`; `path` is the file the step concerns.
void KitReached(KitStep step, const char* path) noexcept;
