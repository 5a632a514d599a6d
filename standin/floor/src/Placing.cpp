// The one-step rename and the replacing writer of the programs.
#include "floor/Placing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <new>
#include <string>

#include "FloorInternal.h"
#include "floor/ReplacingFile.h"

namespace vxfloor {

namespace {

// Where the file system takes no one-step rename: the target looked at, then renamed over.
int LookThenRename(const std::string& temp, const std::string& target, const Writer& writer, WriteRefusal* refusal) {
  if ((*refusal = WhyNotReplaceableNow(target, target, writer))) return -1;
  return Sys().Rename(temp.c_str(), target.c_str(), 0) == 0 ? 0 : errno;
}

// Moves the file at `from` to a new name beside `base` that nothing has (`base` with
// ".out", ".kept" and a number where taken); that name, or empty where none could be had.
std::string MoveToNameOfItsOwn(const std::string& from, const std::string& base, const char* suffix) {
  System& system = Sys();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string name = base + suffix + (attempt == 1 ? "" : "-" + std::to_string(attempt));
    if (system.Rename(from.c_str(), name.c_str(), RENAME_NOREPLACE) == 0) return name;
    if (errno != EEXIST) break;
  }
  return "";
}

}  // namespace

int PlaceFile(const std::string& temp, const std::string& target, const Writer& writer, WriteRefusal* refusal,
              const HostFileIdentity* made) {
  // No stop on this thread between the exchange and its taking back.
  const StopSignalsHeld held;
  System& system = Sys();
  HostFileIdentity own;
  if (made) {
    own = *made;
  } else {
    struct stat st {};
    if (system.LinkStat(temp.c_str(), &st) != 0) return errno;
    own = HostFileIdentity::Of(st);
  }
  struct stat st {};
  const bool found = system.LinkStat(target.c_str(), &st) == 0;
  if ((*refusal = WhyNotReplaceableNow(target, target, writer))) return -1;
  if (!found) {
    if (system.Rename(temp.c_str(), target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) return LookThenRename(temp, target, writer, refusal);
    if (error != EEXIST) return error;
    *refusal = ArrivedRefusal(target, target, writer);
    return -1;
  }
  // What comes out of the exchange goes to a name of its own, never the temporary's,
  // which a stop removes: the file is first moved there, and exchanged from there.
  const std::string out = MoveToNameOfItsOwn(temp, temp, ".out");
  if (out.empty())
    return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? LookThenRename(temp, target, writer, refusal)
                                                                     : errno;
  // Back at the temporary's name, the writer's own file, for the writer to remove.
  const auto giveBack = [&] { (void)system.Rename(out.c_str(), temp.c_str(), RENAME_NOREPLACE); };
  if (system.Rename(out.c_str(), target.c_str(), RENAME_EXCHANGE) != 0) {
    const int error = errno;
    giveBack();
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) return LookThenRename(temp, target, writer, refusal);
    // What the look found went meanwhile: there is nothing to keep, but nothing may come.
    if (error == ENOENT) return system.Rename(temp.c_str(), target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    return error;
  }
  // What came out is at `out` now: put back unless it is the file the look found, still
  // of a kind the writer replaces.
  struct stat came {};
  const bool same = system.LinkStat(out.c_str(), &came) == 0 && HostFileIdentity::Of(came) == HostFileIdentity::Of(st);
  try {
    *refusal = same ? WhyNotReplaceableNow(out, target, writer) : ArrivedRefusal(out, target, writer);
  } catch (...) {
    // Memory ran out while judging it: it goes back untold.
    (void)system.Rename(out.c_str(), target.c_str(), RENAME_EXCHANGE);
    throw;
  }
  if (!*refusal) {
    (void)system.Unlink(out.c_str());
    return 0;
  }
  (void)system.Rename(out.c_str(), target.c_str(), RENAME_EXCHANGE);
  // The writer's own file is what the exchange back brings out, unless a third file was
  // put at the target between the two: that one is another program's, and kept.
  struct stat back {};
  if (system.LinkStat(out.c_str(), &back) != 0) return -1;
  if (HostFileIdentity::Of(back) == own) {
    giveBack();
    return -1;
  }
  const std::string kept = MoveToNameOfItsOwn(out, target, ".kept");
  refusal->why += "; the file found there is kept as " + (kept.empty() ? out : kept);
  return -1;
}

void Placement::BeforeRename(const std::string& nativePath) {
  held_.emplace();
  Sys().Reached(Step::AtRename, nativePath.c_str());
}

std::string Placement::SystemReason() const { return systemError_ == 0 ? "" : SystemWords(systemError_); }

WholeFile WriteWholeFile(const std::string& nativePath, const Writer& writer, const FileContent& content,
                         const WholeFileSteps& steps) {
  WholeFile out;
  ReplacingFile file(nativePath, steps.mode);
  const auto stop = [&](WholeFile::Stopped where) {
    out.stopped = where;
    out.systemError = file.Error();
    return out;
  };
  if (!file.IsOpen()) return stop(WholeFile::Stopped::kCreate);
  if (!content([&file](std::string_view bytes) { return file.Write(bytes); })) return stop(WholeFile::Stopped::kWrite);
  if (steps.written) steps.written();
  HostFileIdentity made;
  const bool identified = file.Identity(&made);
  bool closed = false, refused = false;
  int placeError = 0;
  const auto beforeRename = [&] {
    closed = true;
    refused = steps.beforeRename && !steps.beforeRename();
    return !refused;
  };
  const auto place = [&](const std::string& temp, const std::string& target) {
    try {
      placeError = PlaceFile(temp, target, writer, &out.refusal, identified ? &made : nullptr);
    } catch (const std::bad_alloc&) {
      placeError = ENOMEM;  // nothing was renamed
    }
    return placeError;
  };
  if (file.Commit(beforeRename, place)) return out;
  if (!closed) return stop(WholeFile::Stopped::kClose);
  if (refused) return stop(WholeFile::Stopped::kBeforeRename);
  out.stopped = WholeFile::Stopped::kRename;
  out.systemError = placeError > 0 ? placeError : 0;
  return out;
}

int32_t WriteFileReplacing(const HostPath& path, const FileContent& content, Placement* placement) {
  assert(placement && "every writer names its row");
  try {
    const std::string native = HostNativePath(path);
    WholeFileSteps steps;
    steps.written = [&] { Sys().Reached(Step::SaveWritten, native.c_str()); };
    steps.beforeRename = [&] {
      placement->BeforeRename(native);
      return true;
    };
    const WholeFile file = WriteWholeFile(native, placement->WriterOf(), content, steps);
    placement->Failed(file.systemError);
    switch (file.stopped) {
      case WholeFile::Stopped::kNone: return HOST_FILEERROR_NONE;
      case WholeFile::Stopped::kCreate: return HOST_FILEERROR_OPEN;
      case WholeFile::Stopped::kRename:
        if (file.refusal) {
          placement->Refused(file.refusal);
          return HOST_FILEERROR_OPEN;
        }
        return file.systemError == ENOMEM ? HOST_FILEERROR_OUTOFMEMORY : HOST_FILEERROR_WRITE;
      default: return HOST_FILEERROR_WRITE;
    }
  } catch (const std::bad_alloc&) {
    return HOST_FILEERROR_OUTOFMEMORY;
  }
}

int32_t WriteFileReplacing(const HostPath& path, std::string_view bytes, Placement* placement) {
  return WriteFileReplacing(
      path, [bytes](const WriteBytes& put) { return put(bytes); }, placement);
}

}  // namespace vxfloor
