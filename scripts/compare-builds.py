#!/usr/bin/env python3
"""Runs one corpus of calls through two builds of the programs and lists the calls whose
outcome differs.

The calls are made from the kinds, so that a new option, writer or target is covered
without a new line here:
  - each program's declared command line, as its usage and help print it: each option
    without its value, with an empty one, twice, with an option in its place, with a
    number out of its range or not plain; each pair of switches; no operand, an empty
    one, one too many, one after --help, one after --; each file a right call reads (an
    option's value, an operand under each action that takes a file) named with a
    backslash, a file really so named and one whose name with a slash is there instead
    (the host's calls saving their document, which is compared); a script whose file
    dialog answer holds a backslash, under each registered command, with the file so
    named, with another scene at the name with a slash, and with both;
  - every writer (--save, --json, vexal-gen's scene and --ply, a texture) against every
    kind of target (a new name, a file of its own kind, a document, a scene, a text
    file, a PLY file, a GLB file, a FIFO, a folder, links to a file, to nothing, to a
    FIFO and to /proc/self/fd/1, the run's own files), and given a name with a
    backslash, "o\\NAME", new, with o/NAME there, and with both there; each writer again
    with a .glb name;
  - the texture folder's spellings, a backslash among them, in the internal and the
    engine material mode, with the material library present and missing;
  - the examples and a generated building of every scene version, opened and merged
    under each setting of the options dialog, with --outline and --save; each registered
    command;
  - the same saved as .glb (each scene opened, merged and merged into a document; the
    house under each setting), a document saved as .glb, a GLB file given where a
    document or a scene is read; the plain and the compressed GLB of each example and
    of a generated building of LARGE_POLYGONS polygons; the documents that the OLD build
    saved beside their scene, with the images it extracted, converted after their folder
    moved (under preferences of the run's own), by their bare name in their own folder, as
    "./NAME" there and as "FOLDER/NAME" from above;
  - the script refusals, one of each form.

Each call runs in a scratch folder of its own, with its own TMPDIR and XDG_CONFIG_HOME
and no update server, once per build. Compared: the exit status, standard output and
error, every file and folder left in the scratch folder with its bytes, and the
preferences folder. Masked first is only what varies from run to run or with where the
build and the run are (NOISE): measured times, the date, process ids and random parts
of temporary names, the scratch and build folders.

Listed: each call whose exit status or files differ, with each side's last lines that
say what happened (its result, the program's own lines such as a save or a refusal,
errors and warnings) and then the differing lines of its output, up to SHOWN_LINES a
stream; then the calls whose output alone differs, those that differ alike (the same
lines once each call's own words are made "<ARG>") as one group with its count and two
of its calls; last "N cases: I identical, D differ". The calls that save or meet a
binary glTF file (.glb, a format a build may add) are a kind of their own, labelled
"glb" in their title, listed after the others and counted apart in the last line.
"""

import argparse
import concurrent.futures
import difflib
import fcntl
import hashlib
import json
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
from dataclasses import dataclass, field

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMPARE = os.path.join(ROOT, "build", "compare")
PROGRAMS = ("vexal-host", "vexal-inspect", "vexal-gen", "vexal-tables")
BUILD_TARGETS = ("vexal-host", "vexal_plugin_folder", "vexal-inspect", "vexal-gen", "vexal-tables")
# Every run ends within this; one that does not is stopped and counted as such.
RUN_SECONDS = 60
# Scene versions the generator writes, each made into a fixture.
SCENE_VERSIONS = ("2.10", "2.11", "2.12", "2.13", "2.20", "2.50")
EXAMPLES = ("house.VEXAL", "office-2.20.VEXAL", "house-shader-trees.VEXAL", "cabin-2.10.VEXAL")
# A generated building large enough that its meshes need 32-bit indices and floats.
LARGE_POLYGONS = 60000
LARGE_BUILDING = "large.VEXAL"
OPTIONS_DIALOG = 11000
TEXTURE_FOLDER = 12205
LONG_WORD = "w" * 100000


class BadCall(Exception):
    pass


class BuildFailed(Exception):
    pass


# --- the builds ----------------------------------------------------------------------


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], check=True, capture_output=True, text=True).stdout


def resolve(revision):
    try:
        return git("rev-parse", "--verify", "--quiet", revision + "^{commit}").strip()
    except subprocess.CalledProcessError:
        raise BadCall(f"{revision} names no revision")


def sync_work_tree(into):
    """The work tree's files as they are (tracked and untracked, not ignored) copied into
    `into`; a file whose bytes are unchanged keeps its time, so the build redoes only
    what changed."""
    listed = git("ls-files", "-z", "--cached", "--others", "--exclude-standard").split("\0")
    wanted = set()
    for name in filter(None, listed):
        source = os.path.join(ROOT, name)
        if not os.path.lexists(source):
            continue  # deleted in the work tree
        wanted.add(name)
        target = os.path.join(into, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.islink(source):
            if os.path.lexists(target):
                os.remove(target)
            os.symlink(os.readlink(source), target)
            continue
        with open(source, "rb") as f:
            data = f.read()
        if os.path.isfile(target) and not os.path.islink(target):
            with open(target, "rb") as f:
                if f.read() == data:
                    continue
        if os.path.lexists(target):
            os.remove(target)
        with open(target, "wb") as f:
            f.write(data)
        shutil.copymode(source, target)
    for folder, _, files in os.walk(into):
        for name in files:
            relative = os.path.relpath(os.path.join(folder, name), into)
            if relative not in wanted:
                os.remove(os.path.join(folder, name))


def build_revision(label, revision):
    """A release build of the programs and the plug-in folder of `revision` (None: the
    work tree), in a folder of its own under build/compare/; a revision already built is
    taken as it is. Its folder (bin/ and plugins/)."""
    if revision is None:
        where = os.path.join(COMPARE, "worktree")
        name = "the work tree"
    else:
        sha = resolve(revision)
        where = os.path.join(COMPARE, sha[:12])
        name = f"{revision} ({sha[:12]})"
    source, folder, done = (os.path.join(where, n) for n in ("src", "build", "built"))
    if revision is not None and os.path.exists(done):
        print(f"{label}: {name}, built before", file=sys.stderr)
        return folder
    print(f"{label}: building {name} in {os.path.relpath(where, ROOT)}", file=sys.stderr)
    if revision is None:
        os.makedirs(source, exist_ok=True)
        sync_work_tree(source)
    elif not os.path.exists(os.path.join(where, "unpacked")):
        # A build cut short goes on where it stopped; its sources are unpacked once.
        shutil.rmtree(where, ignore_errors=True)
        os.makedirs(source)
        archive = subprocess.Popen(["git", "-C", ROOT, "archive", sha], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", source], stdin=archive.stdout, check=True)
        if archive.wait() != 0:
            raise BuildFailed(f"{name}: git archive failed")
        open(os.path.join(where, "unpacked"), "w").close()
    log = os.path.join(where, "build.log")
    with open(log, "w") as out:
        steps = [
            ["cmake", "-S", source, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DVEXAL_TESTS=OFF",
             "-DVEXAL_BENCH=OFF"],
            ["cmake", "--build", folder, "--target", *BUILD_TARGETS],
        ]
        for step in steps:
            if subprocess.run(step, stdout=out, stderr=subprocess.STDOUT).returncode != 0:
                with open(log) as f:
                    tail = f.read().splitlines()[-15:]
                raise BuildFailed(f"{name} does not build (see {os.path.relpath(log, ROOT)}):\n" + "\n".join(tail))
    if revision is not None:
        open(done, "w").close()
    return folder


def check_build_folder(folder):
    folder = os.path.abspath(folder)
    for program in PROGRAMS:
        if not os.access(os.path.join(folder, "bin", program), os.X_OK):
            raise BadCall(f"{folder} holds no bin/{program}")
    if not os.path.isdir(os.path.join(folder, "plugins")):
        raise BadCall(f"{folder} holds no plugins/")
    return folder


# --- one run ---------------------------------------------------------------------------


@dataclass
class Build:
    label: str
    folder: str
    # The plug-in folder without the material library, made once beside the runs.
    plugins_without_library: str = ""

    def program(self, name):
        return os.path.join(self.folder, "bin", name)


@dataclass
class Case:
    program: str
    args: list
    # Steps that make the scratch folder's fixture before the call (see make_fixture).
    setup: list = field(default_factory=list)
    # What a script or fixture decides, shown after the call in brackets.
    setting: str = ""
    env: dict = field(default_factory=dict)
    # Words of the call's own that its setting names (a texture folder's spelling), as
    # the output shows them.
    words: list = field(default_factory=list)
    # The folder of the scratch folder the call runs in; empty: the scratch folder.
    cwd: str = ""

    def glb(self):
        """A call that saves or meets a binary glTF file: a kind of its own, which a build
        that adds or changes that format is expected to change."""
        return ".glb" in repr((self.args, self.setup)).lower()

    def title(self):
        words = [self.program] + [shown_word(a) for a in self.args]
        text = " ".join(words)
        setting = ("glb" + (f": {self.setting}" if self.setting else "")) if self.glb() else self.setting
        return text + (f" [{setting}]" if setting else "")


def shown_word(word):
    if word == "":
        return '""'
    if len(word) > 60:
        word = word[:20] + f"...({len(word)} characters)"
    return shlex.quote(word)


def expand(text, scratch, build):
    return (text.replace("<W>", scratch).replace("<PLUGINS>", os.path.join(build.folder, "plugins"))
            .replace("<PLUGINS-WITHOUT-LIBRARY>", build.plugins_without_library))


def digest_of(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def make_fixture(steps, scratch, build, fixtures, copied):
    """Each step is a tuple: ("copy", fixture file or folder, name), ("tree", source folder, name),
    ("text", name, text), ("json", name, value), ("fifo", name), ("folder", name),
    ("link", target, name), ("mode", name, bits). The files a "tree" step copies from the
    build go into `copied`, by their path in the scratch folder, with their digests."""
    for step in steps:
        kind, *rest = step
        if kind == "copy":
            path, source = os.path.join(scratch, rest[1]), os.path.join(fixtures, rest[0])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if os.path.isdir(source):
                shutil.copytree(source, path, symlinks=True)
            else:
                shutil.copyfile(source, path)
        elif kind == "tree":
            source, into = expand(rest[0], scratch, build), os.path.join(scratch, rest[1])
            shutil.copytree(source, into, symlinks=True)
            # A file of the build's own left as it was copied is the same file, whatever
            # bytes this build gave it; its permission bits are those of a build made
            # under umask 022, whatever the umask of the build that made it.
            for folder, folders, files in os.walk(into):
                for name in folders + files:
                    path = os.path.join(folder, name)
                    if os.path.islink(path):
                        continue
                    mode = os.stat(path).st_mode
                    os.chmod(path, 0o755 if stat.S_ISDIR(mode) or mode & 0o100 else 0o644)
                    if stat.S_ISREG(mode):
                        copied[os.path.relpath(path, scratch)] = digest_of(path)
        elif kind == "text":
            path = os.path.join(scratch, rest[0])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(expand(rest[1], scratch, build))
        elif kind == "json":
            path = os.path.join(scratch, rest[0])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(expand(json.dumps(rest[1]), scratch, build))
        elif kind == "fifo":
            path = os.path.join(scratch, rest[0])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.mkfifo(path)
        elif kind == "folder":
            os.makedirs(os.path.join(scratch, rest[0]), exist_ok=True)
        elif kind == "link":
            # A relative target names a file of the scratch folder, wherever the link is.
            target, path = expand(rest[0], scratch, build), os.path.join(scratch, rest[1])
            if not os.path.isabs(target):
                target = os.path.relpath(os.path.join(scratch, target), os.path.dirname(path))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.symlink(target, path)
        elif kind == "mode":
            os.chmod(os.path.join(scratch, rest[0]), rest[1])
        else:
            raise AssertionError(kind)


# What varies from run to run in what the programs say and write, and nothing else: a
# number that is part of the programs' words (a limit, a count, a line and column) is
# compared as it is.
NOISE = [
    # A stage report's measured times: "File Load Time:     0.012 seconds", vexal-gen's
    # "16384 bytes in 0.01 s".
    (re.compile(r"(\bTime:\s+)-?\d+(?:[.,]\d+)? seconds\b"), r"\1<TIME> seconds"),
    (re.compile(r"(\bbytes in )\d+\.\d+ s\b"), r"\1<TIME> s"),
    # The progress line's elapsed time at its end: "[ 40%] Reading  0:01".
    (re.compile(r"(?<=  )\d+:\d\d(?::\d\d)?(?=[\r\n]|\Z)"), "<ELAPSED>"),
    # A date and time of day.
    (re.compile(r"\b\d{4}-\d\d-\d\d[T ]\d\d:\d\d:\d\d(?:\.\d+)?(?:Z|[+-]\d\d:?\d\d)?"), "<DATE>"),
    # Temporary names: a document's ".tmp<pid>-<attempt>", an import's own files and a
    # texture being written, each with its random part.
    (re.compile(r"\.tmp\d+-(\d+)"), r".tmp<PID>-\1"),
    (re.compile(r"Vexal-[0-9a-fA-F]{16}"), "Vexal-<RANDOM>"),
    (re.compile(r"~vexal-[0-9a-fA-F]{16}\.part"), "~vexal-<RANDOM>.part"),
]


def masker(scratch, build):
    """What differs from run to run and build to build only by where and when it ran."""
    replacements = [(build.plugins_without_library, "<PLUGINS-WITHOUT-LIBRARY>"), (build.folder, "<B>"),
                    (os.path.realpath(build.folder), "<B>"), (scratch, "<W>")]

    def mask(text):
        for old, new in replacements:
            if old:
                text = text.replace(old, new)
        for pattern, new in NOISE:
            text = pattern.sub(new, text)
        return text

    return mask


def run_case(case, build, scratch, fixtures):
    """The call run once in a fresh scratch folder; what it left, masked."""
    shutil.rmtree(scratch, ignore_errors=True)
    for folder in ("tmp", "config"):
        os.makedirs(os.path.join(scratch, folder))
    copied = {}
    make_fixture(case.setup, scratch, build, fixtures, copied)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": scratch,
        "LANG": "C.UTF-8",
        "TMPDIR": os.path.join(scratch, "tmp"),
        "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
        # No update server: a port on this machine that nobody listens on.
        "VEXAL_UPDATE_SERVER": "127.0.0.1:9",
        "VEXAL_UPDATE_CONNECT_TIMEOUT_MS": "2000",
        "VEXAL_UPDATE_TIMEOUT_MS": "4000",
    }
    env.update({k: expand(v, scratch, build) for k, v in case.env.items()})
    argv = [build.program(case.program)] + [expand(a, scratch, build) for a in case.args]
    process = subprocess.Popen(argv, cwd=os.path.join(scratch, case.cwd), env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = process.communicate(timeout=RUN_SECONDS)
        status = process.returncode
        ending = f"exit status {status}" if status >= 0 else f"ended by signal {-status}"
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        ending = f"did not end within {RUN_SECONDS} s"
    mask = masker(scratch, build)
    outcome = {
        "ending": ending,
        "stdout": mask(out.decode("utf-8", "backslashreplace")).splitlines(),
        "stderr": mask(err.decode("utf-8", "backslashreplace")).splitlines(),
        "files": left_behind(scratch, mask, copied),
    }
    return outcome


def left_behind(scratch, mask, copied):
    """Every file and folder in the scratch folder: its kind, its permission bits, and a
    regular file's bytes (masked, by digest; a file copied from the build and left as it was
    is named so) or a link's text."""
    found = {}
    for folder, folders, files in os.walk(scratch):
        for name in sorted(folders + files):
            path = os.path.join(folder, name)
            info = os.lstat(path)
            key = mask(os.path.relpath(path, scratch))
            bits = oct(stat.S_IMODE(info.st_mode))
            if stat.S_ISLNK(info.st_mode):
                found[key] = f"link to {mask(os.readlink(path))}"
            elif stat.S_ISDIR(info.st_mode):
                found[key] = f"folder {bits}"
            elif stat.S_ISREG(info.st_mode):
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError as error:
                    found[key] = f"file {bits}, unreadable ({error.strerror})"
                    continue
                relative = os.path.relpath(path, scratch)
                if relative in copied and hashlib.sha1(data).hexdigest() == copied[relative]:
                    found[key] = f"file {bits}, the build's own as copied"
                    continue
                text = data.decode("utf-8", "surrogateescape")
                digest = hashlib.sha1(mask(text).encode("utf-8", "surrogateescape")).hexdigest()[:12]
                found[key] = f"file {bits}, {len(data)} bytes, {digest}"
            elif stat.S_ISFIFO(info.st_mode):
                found[key] = f"FIFO {bits}"
            else:
                found[key] = f"other {oct(info.st_mode)}"
    return found


# Lines shown of each stream, what happened and the differing ones together; the rest
# of the differing ones are counted.
SHOWN_LINES = 20
# The lines that say what happened in a call: its result, the program's own lines (a
# save, a refusal: "vexal-host: the document is saved to out.json"), errors and warnings,
# and the message boxes that tell of one ("[warning] The file could not be opened.").
TELLING = re.compile(r"\s*(?:result:|Error:|Warning:|\[(?:error|warning)\] |(?:" + "|".join(map(re.escape, PROGRAMS)) +
                     r"): )")
# The last of them shown of each side.
TELLING_LINES = 6


def differing_lines(old, new):
    """The lines of a stream that differ, in the order they stand: a line changed in
    place as (old number, old line, new line), a line only in one as (number, line, None)
    or (number, None, line), each number counted in the output it stands in."""
    found = []
    matcher = difflib.SequenceMatcher(None, old, new, autojunk=False)
    for op, i1, i2, j1, j2 in matcher.get_opcodes():
        if op == "equal":
            continue
        paired = min(i2 - i1, j2 - j1)
        found += [(i1 + k + 1, old[i1 + k], new[j1 + k]) for k in range(paired)]
        found += [(i + 1, old[i], None) for i in range(i1 + paired, i2)]
        found += [(j + 1, None, new[j]) for j in range(j1 + paired, j2)]
    return found


def clip(line, most=200):
    return line if len(line) <= most else line[:most] + f"... ({len(line)} characters)"


def telling(outcome):
    """The last lines of an outcome that say what happened, as (stream, line): up to
    TELLING_LINES, shared between the streams, a stream with fewer leaving the rest to
    the other."""
    found = {stream: [line for line in outcome[stream] if TELLING.match(line)] for stream in ("stdout", "stderr")}
    out = min(len(found["stdout"]), max(TELLING_LINES // 2, TELLING_LINES - len(found["stderr"])))
    err = min(len(found["stderr"]), TELLING_LINES - out)
    return ([("stdout", line) for line in found["stdout"][len(found["stdout"]) - out:]] +
            [("stderr", line) for line in found["stderr"][len(found["stderr"]) - err:]])


@dataclass
class Difference:
    """How two outcomes of a call differ: the ending and the files, said in lines; where
    those differ, what each side said happened (see telling) as {side: [(stream, line)]};
    and the output's differing lines as (stream, number, old line, new line) (see
    differing_lines)."""
    ending_or_files: list
    output: list
    happened: dict = field(default_factory=dict)

    def __bool__(self):
        return bool(self.ending_or_files or self.output)

    def lines(self):
        said = list(self.ending_or_files)
        spent = {"stdout": 0, "stderr": 0}
        for side, lines in self.happened.items():
            said.append(f"{side} said:" if lines else f"{side} said: no result, save, refusal, error or warning")
            for stream, line in lines:
                said.append(f"  {stream}: {clip(line)}")
                spent[stream] += 1
        budget = {stream: SHOWN_LINES - spent[stream] for stream in spent}
        return said + said_of_output(self.output, numbered=True, budget=budget)


def said_of_output(entries, numbered, budget=None):
    """Each stream's differing lines (stream, number, old, new), up to its budget
    (SHOWN_LINES where none is given) and the count of the rest; lines of one kind that
    follow each other under one heading, with their numbers when `numbered`."""
    said = []
    for stream in ("stdout", "stderr"):
        found = [entry for entry in entries if entry[0] == stream]
        shown = max(0, (budget or {}).get(stream, SHOWN_LINES))
        runs = []
        for entry in found[:shown]:
            kind = "old" if entry[3] is None else "new" if entry[2] is None else "both"
            if runs and runs[-1][0] == kind and entry[1] == runs[-1][1][-1][1] + 1:
                runs[-1][1].append(entry)
            else:
                runs.append((kind, [entry]))
        for kind, run in runs:
            where = ""
            if numbered:
                first, last = run[0][1], run[-1][1]
                where = f" line {first}" if first == last else f" lines {first} to {last}"
            heading = {"both": "", "old": " of old, not in new", "new": " of new, not in old"}[kind]
            if not numbered and kind != "both":
                heading = f", only in {kind}"
            said.append(f"{stream}{where}{heading}:")
            for _, _, a, b in run:
                said += [f"  {side}: {clip(line)}" for side, line in (("old", a), ("new", b)) if line is not None]
        if len(found) > shown:
            said.append(f"... and {len(found) - shown} {'more ' if shown else ''}differing lines of {stream}")
    return said


def differences(old, new):
    """What differs between two outcomes; false when they are the same."""
    said = []
    if old["ending"] != new["ending"]:
        said.append(f"{old['ending']} -> {new['ending']}")
    config = "config/vexal-host"
    for name in sorted(set(old["files"]) | set(new["files"])):
        a, b = old["files"].get(name), new["files"].get(name)
        if a == b:
            continue
        where = "preferences: " if name.startswith(config) else "file "
        if a is None:
            said.append(f"{where}{name}: only after new ({b})")
        elif b is None:
            said.append(f"{where}{name}: only after old ({a})")
        else:
            said.append(f"{where}{name}: old {a}; new {b}")
    output = [(stream, *line) for stream in ("stdout", "stderr") for line in differing_lines(old[stream], new[stream])]
    happened = {"old": telling(old), "new": telling(new)} if said else {}
    return Difference(said, output, happened)


# --- the corpus --------------------------------------------------------------------------


@dataclass
class Option:
    name: str
    placeholder: str = ""  # empty: a switch
    least: str = ""
    most: str = ""
    default: str = ""  # as the help says it: "(default 1000; ...)"
    required: bool = False


@dataclass
class Declared:
    program: str
    options: list
    operands: list  # the operand words of the usage: ["ACTION"], ["OUT.VEXAL"]
    # The actions the help lists, each with its operand's word: {"open": "FILE", ...}.
    actions: dict = field(default_factory=dict)


def declared_command_line(builds, program):
    """The program's declared options and operands, read from what each build's table
    prints (its usage and help); the union of both builds, so that an option that one
    build dropped or added is covered too."""
    options, operands, actions = {}, [], {}
    for build in builds:
        run = subprocess.run([build.program(program), "--help"], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=RUN_SECONDS)
        text = run.stdout + run.stderr
        # "actions:", then "  open FILE      open a scene file ..." up to a blank line.
        listed = False
        for line in text.splitlines():
            if line == "actions:":
                listed = True
            elif listed and not line.strip():
                break
            elif listed:
                found = re.match(r"  ([a-z][\w-]*) ([A-Z][\w.]*)\s", line)
                if found:
                    actions.setdefault(found.group(1), found.group(2))
        # The usage line, and the lines it is wrapped onto (indented under the program's
        # name; a second form of the call, "       vexal-host --doc ...", is not one).
        usage, lead = [], "usage: " + program
        for line in text.splitlines():
            if not usage:
                if line.startswith(lead):
                    usage.append(line)
            elif re.match(" " * (len(lead) + 1) + r"\S", line):
                usage.append(line)
            else:
                break
        words = re.findall(r"\[[^\]]*\]|\S+", " ".join(usage)[len(lead):])
        seen_operands = []
        at = 0
        while at < len(words):
            word = words[at]
            at += 1
            optional = word.startswith("[")
            inner = word.strip("[]").split()
            if not inner:
                continue
            if inner[0].startswith("-"):
                # A required option stands unbracketed, its value the next word.
                if not optional and at < len(words) and re.fullmatch(r"[A-Z][\w.|]*", words[at]):
                    inner.append(words[at])
                    at += 1
                # "[--float|--double]": switches of which one is given.
                for name in inner[0].split("|") if len(inner) == 1 else inner[:1]:
                    if name in ("--help", "-h", "--"):
                        continue
                    option = options.setdefault(name, Option(name))
                    if len(inner) > 1:
                        option.placeholder = inner[1]
                    option.required = option.required or not optional
            elif re.fullmatch(r"[A-Z][A-Z0-9._]*", inner[0]) and not optional:
                seen_operands.append(inner[0])
        if len(seen_operands) > len(operands):
            operands = seen_operands
        # A value's range as the help gives it: "from 1 to 200000000".
        current = None
        for line in text.splitlines():
            head = re.match(r"  (--?[\w-]+)", line)
            if head:
                current = options.get(head.group(1))
            elif not line.startswith("   "):
                current = None
            if current is not None and current.placeholder:
                found = re.search(r"from (-?[0-9.e+]+) to (-?[0-9.e+]+)", line)
                if found:
                    current.least, current.most = found.group(1), found.group(2)
                found = re.search(r"\(default ([^\s;:)]+)[;)]", line)
                if found:
                    current.default = found.group(1)
    return Declared(program, list(options.values()), operands, actions)


# What each program's operands and option values are in a call that is otherwise right.
# A value the table declares that is not here is a new file name of its own.
GOOD_OPERANDS = {
    "vexal-host": ["merge", "house.VEXAL"],
    "vexal-inspect": ["house.VEXAL"],
    "vexal-gen": ["g.VEXAL"],
    "vexal-tables": [],
}
GOOD_VALUES = {
    "--plugins": "<PLUGINS>",
    "--script": "s.json",
    "--doc": "doc.json",
    "--save": "out.json",
    "--json": "dump.json",
    "--ply": "g.ply",
    "--version": "2.12",
    "--trace": "1_12",
    "--polygons": "40",
}
# What every call may read: the house, a saved document, an empty script.
BASE_FIXTURE = [("copy", "house.VEXAL", "house.VEXAL"), ("copy", "doc.json", "doc.json"), ("json", "s.json", {})]


def good_value(option):
    if option.name in GOOD_VALUES:
        return GOOD_VALUES[option.name]
    if option.default:
        return option.default
    if option.least:
        return option.least
    return "value-of-" + option.name.lstrip("-")


def not_plain_numbers(option):
    """Words in the place of a number that are no plain number of the option's range."""
    words = ["+1", "0x10", " 1", "1e999", "nan", "1.5", "1,5", "9" * 10000]
    for bound, step in ((option.least, -1), (option.most, 1)):
        if not bound:
            continue
        try:
            value = float(bound)
        except ValueError:
            continue
        if value == int(value) and abs(value) < 1e15:
            words.append(str(int(value) + step))
        else:
            words.append(repr(value * (10 if step > 0 else 0.1)))
    return words


def command_line_cases(declared):
    program = declared.program
    base = GOOD_OPERANDS.get(program, [])
    cases = []

    def call(words):
        cases.append(Case(program, list(words), list(BASE_FIXTURE)))

    # A required option is in every call that does not try it.
    def required_except(name):
        words = []
        for option in declared.options:
            if option.required and option.name != name:
                words += [option.name, good_value(option)]
        return words

    others = [o.name for o in declared.options]
    for option in declared.options:
        rest = required_except(option.name) + base
        if not option.placeholder:
            call([option.name] + rest)
            call([option.name, option.name] + rest)
            continue
        value = good_value(option)
        call([option.name, value] + rest)
        call(rest + [option.name])  # without its value
        call([option.name, ""] + rest)
        call([option.name, value, option.name, value] + rest)
        instead = next((o for o in others if o != option.name), "--help")
        call([option.name, instead] + rest)
        for word in not_plain_numbers(option):
            call([option.name, word] + rest)
        call([option.name, "-1"] + rest)
        call([option.name, LONG_WORD] + rest)
    switches = [o.name for o in declared.options if not o.placeholder]
    for first in switches:
        for second in switches:
            if first != second:
                call(required_except("") + [first, second] + base)
    required = required_except("")
    call(required)  # no operand
    call([])
    for at in range(len(base)):
        call(required + base[:at] + [""] + base[at + 1:])  # an empty operand
    call(required + base + ["extra"])  # one too many
    call(["--help", "extra"])
    call(["--help"])
    call(["-h"])
    call(required + ["--"] + base)
    call(required + base + ["--"])
    call(required + ["--unknown"] + base)
    call(required + [LONG_WORD] + base)
    cases += backslash_reader_cases(declared, required_except)
    if base:
        # A file whose name begins with '-', after the options' end and without it.
        for words in (required + base[:-1] + ["-dash.VEXAL"], required + ["--"] + base[:-1] + ["-dash.VEXAL"]):
            cases.append(Case(program, words, BASE_FIXTURE + [("copy", "house.VEXAL", "-dash.VEXAL")]))
    return cases


def made_as(word, name):
    """The fixture step that makes what the word of a right call names (BASE_FIXTURE's
    files, the build's plug-in folder), made at `name` instead; None for a word that
    names nothing the call reads."""
    if word == "<PLUGINS>":
        return ("tree", word, name)
    for step in BASE_FIXTURE:
        if step[0] == "copy" and step[2] == word:
            return ("copy", step[1], name)
        if step[0] == "json" and step[1] == word:
            return ("json", name, step[2])
    return None


def backslash_reader_cases(declared, required_except):
    """Each file a right call reads (an option's value, an operand, under each action
    that takes one) given with a backslash in its name: a file really named so, and a
    name whose spelling with a slash is there instead."""
    program = declared.program
    base = GOOD_OPERANDS.get(program, [])
    # The host's call saves what it built, so that a plug-in folder, a script or a document
    # read by another file than the one named shows in the document too.
    saved = ["--save", "out.json"] if program == "vexal-host" else []
    calls = []
    for option in declared.options:
        if option.placeholder and made_as(good_value(option), "") is not None:
            calls.append(([option.name, good_value(option)] + required_except(option.name) + saved + base, 1))
    # The right call's action, and every other whose operand is of the same kind.
    actions = [None]
    if base and base[0] in declared.actions:
        actions = [a for a, operand in declared.actions.items() if operand == declared.actions[base[0]]]
    for action in actions:
        words = required_except("") + saved + ([action] + base[1:] if action else base)
        calls += [(words, at) for at in range(len(words) - len(base), len(words)) if made_as(words[at], "")]
    cases = []
    for words, at in calls:
        name = "pl" if words[at] == "<PLUGINS>" else words[at]
        given = words[:at] + ["a\\" + name] + words[at + 1:]
        for there, what in (("a\\" + name, "a name with a backslash"),
                            ("a/" + name, "a name with a backslash, the name with a slash there")):
            cases.append(Case(program, given, BASE_FIXTURE + [made_as(words[at], there)], what))
    return cases


# The writers: how each is called to put its file at TARGET.
WRITERS = {
    "--save": ("vexal-host", ["--save", "TARGET", "merge", "house.VEXAL"]),
    "--json": ("vexal-inspect", ["house.VEXAL", "--json", "TARGET"]),
    "scene": ("vexal-gen", ["--polygons", "20", "TARGET"]),
    "--ply": ("vexal-gen", ["--polygons", "20", "--ply", "TARGET", "g.VEXAL"]),
    # A texture of the cabin, written into the texture folder tx.
    "texture": ("vexal-host", ["--script", "tx.json", "--save", "out.json", "open", "cabin-2.10.VEXAL"]),
}
# A file of each writer's own kind, from the fixtures.
OWN_KIND = {"--save": "doc.json", "--json": "dump.json", "scene": "g0.VEXAL", "--ply": "p.ply",
            "texture": "brick.bmp"}
# In each kind's steps TARGET is the writer's target, OWN the writer's own kind of file.
TARGETS = {
    "a new name": [],
    "a file of its own kind": [("copy", "OWN", "TARGET")],
    "a document": [("copy", "doc.json", "TARGET")],
    "a scene": [("copy", "house.VEXAL", "TARGET")],
    "a text file": [("text", "TARGET", "notes\n")],
    "a PLY file": [("copy", "p.ply", "TARGET")],
    "a GLB file": [("copy", "doc.glb", "TARGET")],
    "a FIFO": [("fifo", "TARGET")],
    "a folder": [("folder", "TARGET")],
    "a link to a file": [("text", "notes.txt", "notes\n"), ("link", "notes.txt", "TARGET")],
    "a link to nothing": [("link", "nothing.json", "TARGET")],
    "a link to a FIFO": [("fifo", "pipe"), ("link", "pipe", "TARGET")],
    "a link to /proc/self/fd/1": [("link", "/proc/self/fd/1", "TARGET")],
}
# A backslash is one character of a name like any other: a writer given "o\NAME" writes
# that file beside the folder o, and leaves o/NAME (SLASHED) as it was.
BACKSLASHED = {
    "a new name with a backslash": [],
    "a name with a backslash, the name with a slash there": [("copy", "OWN", "SLASHED")],
    "a file of its own kind with a backslash, the name with a slash there": [("copy", "OWN", "TARGET"),
                                                                             ("copy", "OWN", "SLASHED")],
}


def writer_cases():
    cases = []
    for writer, (program, args) in WRITERS.items():
        texture = writer == "texture"
        extra = [("copy", "p.ply", "p.ply")]
        if texture:
            extra += [("json", "tx.json", texture_script("tx")), ("copy", "cabin-2.10.VEXAL", "cabin-2.10.VEXAL"),
                      ("folder", "tx")]
            # The texture's own name is the scene's; its folder's spellings are tried apart.
            spellings = [("tx/brick.bmp", TARGETS)]
        else:
            target = "target" + (".ply" if writer == "--ply" else "")
            # Each writer given a .glb name as well: the host saves binary glTF there, in
            # any case of the ending; the others write their own kind as at any name.
            spellings = [(target, TARGETS), ("o\\" + target, BACKSLASHED), ("target.glb", TARGETS),
                         ("o\\target.glb", BACKSLASHED)]
            if writer == "--save":
                spellings.append(("target.GLB", {kind: TARGETS[kind] for kind in ("a new name", "a GLB file",
                                                                                  "a document")}))
        for target, kinds in spellings:
            own = "doc.glb" if writer == "--save" and target.lower().endswith(".glb") else OWN_KIND[writer]
            fill = {"TARGET": target, "OWN": own, "SLASHED": target.replace("\\", "/")}
            words = [fill.get(a, a) for a in args]
            for kind, steps in kinds.items():
                steps = [tuple(fill.get(part, part) for part in step) for step in steps]
                cases.append(Case(program, words, BASE_FIXTURE + extra + steps, f"{target}: {kind}"))
    # The run's own files as the target.
    own = [
        ("vexal-host", ["--script", "s.json", "--save", "s.json", "merge", "house.VEXAL"], [], "the script"),
        ("vexal-host", ["--save", "config/vexal-host/preferences.json", "merge", "house.VEXAL"],
         [("folder", "config/vexal-host"), ("copy", "preferences.json", "config/vexal-host/preferences.json"),
          ("mode", "config/vexal-host", 0o700)], "the preferences file"),
        ("vexal-host", ["--save", "config/vexal-host/preferences.json.lock", "merge", "house.VEXAL"],
         [("folder", "config/vexal-host"), ("copy", "preferences.json", "config/vexal-host/preferences.json"),
          ("mode", "config/vexal-host", 0o700)], "the preferences lock"),
        ("vexal-host", ["--save", "house.VEXAL", "merge", "house.VEXAL"], [], "the scene the run reads"),
        ("vexal-host", ["--doc", "doc.json", "--save", "doc.json", "merge", "house.VEXAL"], [], "the --doc it loads"),
        ("vexal-host", ["--plugins", "pl", "--save", "pl/VEXAL_import_2026/VEXAL_import_2026.so", "merge",
                        "house.VEXAL"], [("tree", "<PLUGINS>", "pl")], "the plug-in module"),
        ("vexal-host", ["--plugins", "pl", "--save", "pl/VEXAL_import_2026/res/dialogs/options.json", "merge",
                        "house.VEXAL"], [("tree", "<PLUGINS>", "pl")], "a dialog layout"),
        ("vexal-host", ["--save", "tx/brick.bmp", "--script", "tx.json", "open", "cabin-2.10.VEXAL"],
         [("json", "tx.json", texture_script("tx")), ("copy", "cabin-2.10.VEXAL", "cabin-2.10.VEXAL"),
          ("folder", "tx")], "a texture the run writes"),
        ("vexal-inspect", ["house.VEXAL", "--json", "house.VEXAL"], [], "the scene it reads"),
        ("vexal-inspect", ["house.VEXAL", "--json", "./house.VEXAL"], [], "the scene it reads"),
        ("vexal-gen", ["--polygons", "20", "--ply", "g.VEXAL", "g.VEXAL"], [], "the scene it writes"),
    ]
    for program, args, steps, setting in own:
        cases.append(Case(program, args, BASE_FIXTURE + steps, setting))
    return cases


def options_script(steps):
    return {"dialogs": [{"id": OPTIONS_DIALOG, "steps": steps}]} if steps else {}


def texture_script(folder):
    return options_script([{"set": TEXTURE_FOLDER, "value": folder}])


def texture_folder_cases():
    spellings = [
        ("tx", [], "new"),
        ("tx", [("folder", "tx")], "already there"),
        ("n1/n2/tx", [], "nested new"),
        ("<W>/na/../tx", [], "up by .. through a folder the run makes"),
        ("na/../tx", [], "relative, up by .."),
        ("<W>/abs/tx", [], "absolute"),
        ("./rel/tx", [], "relative"),
        ("afile", [("text", "afile", "x\n")], "a file in the way"),
        ("afile/tx", [("text", "afile", "x\n")], "below a file"),
        ("ro/tx", [("folder", "ro"), ("mode", "ro", 0o555)], "a read-only parent"),
        ("o\\tx", [], "a backslash in its name"),
        ("o\\tx", [("folder", "o/tx")], "a backslash in its name, the name with a slash there"),
    ]
    cases = []
    for scene, mode in (("cabin-2.10.VEXAL", "internal"), ("house.VEXAL", "engine")):
        for plugins, library in (([], "library present"), (["--plugins", "<PLUGINS-WITHOUT-LIBRARY>"],
                                                             "library missing")):
            for folder, steps, what in spellings:
                setup = BASE_FIXTURE + [("copy", scene, scene), ("json", "s.json", texture_script(folder))] + steps
                cases.append(Case("vexal-host", plugins + ["--script", "s.json", "--save", "out.json", "open", scene],
                                  setup, f'texture folder "{folder}", {what}; {mode} mode, {library}',
                                  words=[folder]))
    return cases


def option_settings():
    """Each setting of the options dialog the layout declares: each check box and radio
    button on and off, each entry of each combo box."""
    with open(os.path.join(ROOT, "res", "dialogs", "options.json")) as f:
        layout = json.load(f)
    settings = [("as it stands", [])]

    def walk(gadget):
        kind, ident = gadget.get("kind"), gadget.get("id")
        text = gadget.get("text") or str(ident)
        if kind == "checkbox":
            for value in (True, False):
                settings.append((f"{text} {'on' if value else 'off'}", [{"set": ident, "value": value}]))
        elif kind == "radio":
            settings.append((text, [{"set": ident, "value": True}]))
        elif kind == "combo" and gadget.get("entries"):
            for entry, label in gadget["entries"]:
                settings.append((f"{text}: {label}", [{"set": ident, "value": entry}]))
        for child in gadget.get("children", gadget.get("gadgets", [])):
            walk(child)

    walk(layout)
    return settings


def import_cases():
    scenes = list(EXAMPLES) + [f"gen-{v}.VEXAL" for v in SCENE_VERSIONS]
    cases = []
    for scene in scenes:
        for action in ("open", "merge"):
            for what, steps in option_settings():
                if action == "merge" and steps:
                    # A merge asks the same dialog; its settings are tried through open.
                    continue
                setup = BASE_FIXTURE + [("copy", scene, scene), ("json", "s.json", options_script(steps))]
                cases.append(Case("vexal-host", ["--script", "s.json", "--outline", "--save", "out.json", action,
                                                  scene], setup, what))
        cases.append(Case("vexal-host", ["--doc", "doc.json", "--script", "s.json", "--outline", "--save", "out.json",
                                          "merge", scene],
                          BASE_FIXTURE + [("copy", scene, scene), ("json", "s.json", {})], "merged into a document"))
    return cases


def glb_cases():
    """The imports saved as binary glTF: each scene opened, merged and merged into a
    document, the house under each setting of the options dialog; a document saved as
    .glb; a GLB file given where a document or a scene is read."""
    scenes = list(EXAMPLES) + [f"gen-{v}.VEXAL" for v in SCENE_VERSIONS]
    cases = []

    def save(args, scene, steps, what):
        setup = BASE_FIXTURE + [("copy", scene, scene), ("json", "s.json", options_script(steps))]
        cases.append(Case("vexal-host", args, setup, what))

    for scene in scenes:
        for action in ("open", "merge"):
            save(["--script", "s.json", "--save", "out.glb", action, scene], scene, [], "as it stands")
        save(["--doc", "doc.json", "--script", "s.json", "--save", "out.glb", "merge", scene], scene, [],
             "merged into a document")
    for what, steps in option_settings()[1:]:
        save(["--script", "s.json", "--save", "out.glb", "open", "house.VEXAL"], "house.VEXAL", steps, what)
    # The plain and the compressed GLB of each example and of a large building, whose
    # bytes the comparison holds to the other build's.
    # The large building's read is long enough that its progress lines follow the clock:
    # it runs quiet.
    for scene in list(EXAMPLES) + [LARGE_BUILDING]:
        quiet = ["--quiet"] if scene == LARGE_BUILDING else []
        for compress in ([], ["--compress"]):
            save(["--script", "s.json", *quiet, *compress, "--save", "out.glb", "open", scene], scene, [],
                 "compressed" if compress else "plain")
    glb = BASE_FIXTURE + [("copy", "doc.glb", "doc.glb")]
    for args in (["--doc", "doc.json", "--save", "out.glb"], ["--doc", "doc.json", "--save", "OUT.GLB"],
                 ["--doc", "doc.glb", "--outline"], ["--doc", "doc.glb", "--save", "out.json"],
                 ["--save", "out.json", "open", "doc.glb"], ["--save", "out.json", "merge", "doc.glb"]):
        cases.append(Case("vexal-host", args, glb))
    cases.append(Case("vexal-inspect", ["doc.glb"], glb))
    # The old build's documents with their images, in a folder moved since: the folder
    # their import recorded is gone, and no import of this run's preferences used it. Each
    # is named as a user types it: its bare name and "./" in its folder, its folder's name
    # from above.
    project = BASE_FIXTURE + [("copy", OLD_PROJECT, "moved")]
    for doc in OLD_DOCUMENTS:
        stem = doc[:-len(".json")]
        for cwd, named, saved in (("moved", doc, stem), ("moved", "./" + doc, stem),
                                  ("", "moved/" + doc, "moved/" + stem)):
            for save in (saved + ".glb", saved + "-again.json"):
                cases.append(Case("vexal-host", ["--doc", named, "--save", save], project,
                                  f"the old build's document, in {cwd or 'the folder above'}", cwd=cwd))
    return cases


def backslash_answer_cases(commands):
    """A file dialog's answer in a script is a name like any other: "a\\b.VEXAL" is that
    file, never a/b.VEXAL, another scene, in its place."""
    answer = "a\\b.VEXAL"
    there = {
        "the file so named": [("copy", "house.VEXAL", answer)],
        "another scene at the name with a slash": [("copy", "cabin-2.10.VEXAL", "a/b.VEXAL")],
        "both": [("copy", "house.VEXAL", answer), ("copy", "cabin-2.10.VEXAL", "a/b.VEXAL")],
    }
    cases = []
    for ident, name in commands.items():
        for what, steps in there.items():
            setup = BASE_FIXTURE[:2] + [("json", "s.json", {"files": [answer]})] + steps
            cases.append(Case("vexal-host", ["--script", "s.json", "--outline", "--save", "out.json", "command", ident],
                              setup, f"{name}, its file dialog answered {answer}: {what} there", words=[answer]))
    return cases


def registered_commands(builds):
    """The commands the plug-ins register, as vexal-host --help lists them ("  1027288  VEXAL
    Import..."), in both builds."""
    commands = {}
    for build in builds:
        run = subprocess.run([build.program("vexal-host"), "--help"], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=RUN_SECONDS)
        listed = False
        for line in run.stdout.splitlines():
            if line.startswith("commands"):
                listed = True
            elif listed:
                found = re.match(r"\s+(\d+)\s+(.*)", line)
                if not found:
                    break
                commands.setdefault(found.group(1), found.group(2))
    return commands


def command_cases(commands):
    """Each registered command on a new document and on a saved one, its file dialogs
    answered by the house, with --outline and --save."""
    cases = []
    for ident, name in commands.items():
        for doc in ([], ["--doc", "doc.json"]):
            setup = BASE_FIXTURE + [("json", "s.json", {})]
            cases.append(Case("vexal-host", doc + ["--script", "s.json", "--outline", "--save", "out.json", "command",
                                                    ident], setup, name))
    return cases


def script_refusal_cases():
    dialog = OPTIONS_DIALOG
    scripts = [
        ("not there", None),
        ("a folder", "FOLDER"),
        ("not JSON", "{"),
        ("a number past a double", '{"escapeAtPoll": 1e999}'),
        ("something after the object", "{} x"),
        ("a NUL byte", '{"answers": [1]}\0'),
        ("nested too deeply", '{"files": ' + "[" * 70 + "]" * 70 + "}"),
        ("a number its entry cannot hold", {"dialogs": [{"id": 4294967296}]}),
        ("escapeAtPoll from 1", {"escapeAtPoll": 0}),
        ("a value of the wrong kind", {"dialogs": [{"id": dialog, "steps": [{"set": 12101, "value": 1}]}]}),
        ("an unknown key", {"unknown": 1}),
        ("an unknown key of a dialog entry", {"dialogs": [{"id": dialog, "colour": 1}]}),
        ("a key given twice", '{"dialogs": [{"id": 11000, "id": 11000}]}'),
        ("a step with no action", {"dialogs": [{"id": dialog, "steps": [{"value": 1}]}]}),
        ("a long text", {"k" * 300: 1}),
        ("a dialog no plug-in defines", {"dialogs": [{"id": 11001}]}),
        ("steps after a close", {"dialogs": [{"id": dialog, "steps": [{"close": "ok"}, {"press": 11100}]}]}),
        ("no such gadget", {"dialogs": [{"id": dialog, "steps": [{"set": 99999, "value": True}]}]}),
        ("a check box pressed", {"dialogs": [{"id": dialog, "steps": [{"press": 12101}]}]}),
        ("a combo entry not listed", {"dialogs": [{"id": dialog, "steps": [{"set": 12107, "value": 9}]}]}),
        ("a dialog that does not open", {"dialogs": [{"id": 20000}]}),
        ("an answer nobody asks for", {"answers": [1]}),
        ("a file nobody asks for", {"files": ["x.VEXAL"]}),
        ("a name nobody asks for", {"renames": ["x"]}),
        ("escapeAtPoll past the last look", {"escapeAtPoll": 100000000}),
        ("a bad close", {"dialogs": [{"id": dialog, "close": "maybe"}]}),
    ]
    cases = []
    for what, script in scripts:
        steps = list(BASE_FIXTURE[:2])
        if script == "FOLDER":
            steps.append(("folder", "script.json"))
        elif isinstance(script, str):
            steps.append(("text", "script.json", script))
        elif script is not None:
            steps.append(("json", "script.json", script))
        cases.append(Case("vexal-host", ["--script", "script.json", "--save", "out.json", "merge", "house.VEXAL"],
                          steps, f"script: {what}"))
    return cases


def make_fixtures(build, folder):
    """The inputs every run may copy: the examples, a generated building of each scene
    version, a saved document, a dump, a PLY file and a preferences file, made once with
    the first build given."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name in EXAMPLES:
        shutil.copyfile(os.path.join(ROOT, "examples", name), os.path.join(folder, name))
    shutil.copyfile(os.path.join(ROOT, "examples", "tex", "brick.bmp"), os.path.join(folder, "brick.bmp"))
    quiet = dict(cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                 stdin=subprocess.DEVNULL)
    for version in SCENE_VERSIONS:
        subprocess.run([build.program("vexal-gen"), "--version", version, "--polygons", "300", "--seed", "5",
                        f"gen-{version}.VEXAL"], **quiet)
    subprocess.run([build.program("vexal-gen"), "--polygons", "30", "--ply", "p.ply", "g0.VEXAL"], **quiet)
    subprocess.run([build.program("vexal-gen"), "--polygons", str(LARGE_POLYGONS), "--seed", "5", LARGE_BUILDING],
                   **quiet)
    subprocess.run([build.program("vexal-inspect"), "house.VEXAL", "--json", "dump.json"], **quiet)
    config = os.path.join(folder, "config")
    os.makedirs(config)
    # A document, and preferences that a run which changed an option leaves.
    with open(os.path.join(folder, "set.json"), "w") as f:
        json.dump(options_script([{"set": 12101, "value": True}]), f)
    subprocess.run([build.program("vexal-host"), "--script", "set.json", "--save", "doc.json", "open", "cabin-2.10.VEXAL"],
                   env={**os.environ, "XDG_CONFIG_HOME": config}, **quiet)
    # The document as binary glTF, where the build saves that (a build that does not
    # saves the document at that name).
    made = subprocess.run([build.program("vexal-host"), "--doc", "doc.json", "--save", "doc.glb"],
                          env={**os.environ, "XDG_CONFIG_HOME": config}, **{**quiet, "check": False})
    if made.returncode != 0 or not os.path.isfile(os.path.join(folder, "doc.glb")):
        shutil.copyfile(os.path.join(folder, "doc.json"), os.path.join(folder, "doc.glb"))
    shutil.copyfile(os.path.join(config, "vexal-host", "preferences.json"), os.path.join(folder, "preferences.json"))


# The folder, among the fixtures, of the documents the old build saved beside their
# scenes (see make_old_documents).
OLD_PROJECT = "old-project"
OLD_DOCUMENTS = ("house.json", "cabin.json")


def make_old_documents(build, folder):
    """The examples imported by the old build in a project folder of their own, each saved
    there by its bare name with the images it extracted into tex/, under preferences of
    their own; the folder is then moved, as a user moves a project, to OLD_PROJECT."""
    made = os.path.join(folder, "made-elsewhere")
    project = os.path.join(made, "project")
    os.makedirs(project)
    config = os.path.join(made, "config")
    quiet = dict(cwd=project, env={**os.environ, "XDG_CONFIG_HOME": config}, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    for scene, doc in (("house.VEXAL", "house.json"), ("cabin-2.10.VEXAL", "cabin.json")):
        shutil.copyfile(os.path.join(ROOT, "examples", scene), os.path.join(project, scene))
        subprocess.run([build.program("vexal-host"), "--save", doc, "open", scene], check=True, **quiet)
    os.rename(project, os.path.join(folder, OLD_PROJECT))
    shutil.rmtree(made)


def plugins_without_library(build, folder):
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(build.folder, "plugins"), folder, symlinks=True)
    for plugin in os.listdir(folder):
        shutil.rmtree(os.path.join(folder, plugin, "melange"), ignore_errors=True)
    return folder


# --- the report ------------------------------------------------------------------------


def own_words(case, plain):
    """The call's own words as its output shows them: its file names and values (not its
    option names, nor the `plain` words such as an action), and those its setting names."""
    words = set()
    for word in case.args + case.words:
        if len(word) < 2 or word in plain or re.fullmatch(r"--?[A-Za-z][\w-]*", word):
            continue
        words.add(word.replace("<PLUGINS>", "<B>/plugins"))
    return sorted(words, key=len, reverse=True)


def normalised(case, plain, entries):
    """The differing lines of a call's output with its own words made "<ARG>", so that
    calls which differ alike read the same; as they are when that would make an old and a
    new line the same."""
    words = own_words(case, plain)
    if not words:
        return entries
    pattern = re.compile(r"(?<![\w.-])(?:" + "|".join(map(re.escape, words)) + r")(?![\w/-]|\.\w)")
    found = [(stream, number) + tuple(None if line is None else pattern.sub("<ARG>", line) for line in (a, b))
             for stream, number, a, b in entries]
    return entries if any(a is not None and a == b for _, _, a, b in found) else found


def report(cases, found, runs, plain):
    """The calls whose exit status or files differ, one by one; then those whose output
    alone differs, the calls that differ alike (the same lines, numbers aside, once their
    own words are normalised) as one group: the difference, how many, two of the calls.
    The glb cases so after the others; the count last, the glb cases' apart."""
    differ = [i for i in range(len(cases)) if found[i]]

    def one(index):
        print(f"differs: {cases[index].title()}")
        print(f"    runs: {runs}/{{old,new}}/{index}")
        for line in found[index].lines():
            print("    " + line)

    def listed(indices):
        groups = {}
        for index in indices:
            if found[index].ending_or_files:
                one(index)
                continue
            entries = normalised(cases[index], plain, found[index].output)
            key = tuple((stream, a, b) for stream, _, a, b in entries)
            groups.setdefault(key, (entries, []))[1].append(index)
        for entries, members in sorted(groups.values(), key=lambda group: (-len(group[1]), group[1][0])):
            if len(members) == 1:
                one(members[0])
                continue
            print(f"differs alike in {len(members)} calls, in their output only:")
            for line in said_of_output(entries, numbered=False):
                print("    " + line)
            for index in members[:2]:
                print(f"    e.g. {cases[index].title()}")
                print(f"         runs: {runs}/{{old,new}}/{index}")

    glb = [i for i in range(len(cases)) if cases[i].glb()]
    glb_differ = [i for i in differ if cases[i].glb()]
    listed([i for i in differ if not cases[i].glb()])
    if glb_differ:
        print(f"the glb cases ({len(glb_differ)} of {len(glb)} differ; a build that adds or changes the binary glTF "
              "save differs in these):")
        listed(glb_differ)
    summary = f"{len(cases)} cases: {len(cases) - len(differ)} identical, {len(differ)} differ"
    if glb:
        summary += (f"; the glb cases among them: {len(glb)}, {len(glb) - len(glb_differ)} identical, "
                    f"{len(glb_differ)} differ")
    print(summary)


USAGE = ("bash scripts/compare-builds [--jobs N] [--only TEXT] (OLD | --old-build DIR) "
         "[NEW | --new-build DIR]")


def sides(old_build, new_build, revisions):
    """The revisions of the two sides: each side without a build folder takes the next
    revision given, OLD first; NEW without one is the work tree."""
    revisions = list(revisions)
    old = None if old_build else (revisions.pop(0) if revisions else None)
    if not old_build and old is None:
        raise BadCall("give OLD (a revision) or --old-build DIR")
    new = None if new_build else (revisions.pop(0) if revisions else None)
    if revisions:
        taken = [flag for flag, given in (("--old-build", old_build), ("--new-build", new_build)) if given]
        reason = f"{' and '.join(taken)} take{'s' if len(taken) == 1 else ''} the place of " + \
            " and ".join(name for name, given in (("OLD", old_build), ("NEW", new_build)) if given)
        raise BadCall(f"unexpected argument {revisions[0]}" + (f" ({reason})" if taken else ""))
    return old, new


def main():
    parser = argparse.ArgumentParser(prog="scripts/compare-builds", usage=USAGE,
                                     description="Runs the same calls through two builds of the programs and lists "
                                     "those that differ.")
    parser.add_argument("revisions", nargs="*", metavar="OLD NEW",
                        help="revisions, in order, for each side without a build folder; NEW defaults to the work "
                        "tree as it is")
    parser.add_argument("--old-build", metavar="DIR", help="a finished build folder (bin/, plugins/) in place of OLD")
    parser.add_argument("--new-build", metavar="DIR", help="a finished build folder in place of NEW")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="calls run at once")
    parser.add_argument("--only", metavar="TEXT", help="only the cases whose title holds TEXT")
    arguments = parser.parse_args()
    try:
        old_revision, new_revision = sides(arguments.old_build, arguments.new_build, arguments.revisions)
    except BadCall as error:
        parser.error(str(error))
    if arguments.jobs < 1:
        parser.error("--jobs takes a whole number from 1")
    # One comparison at a time in a checkout: two would build into and clear the same
    # folders. The second waits for the first.
    os.makedirs(COMPARE, exist_ok=True)
    lock = open(os.path.join(COMPARE, "lock"), "a")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print("compare-builds: waiting for the other comparison in this checkout to end", file=sys.stderr)
        fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        for revision in (old_revision, new_revision):
            if revision is not None:
                resolve(revision)
        folders = []
        for label, given in (("old", arguments.old_build), ("new", arguments.new_build)):
            folders.append(check_build_folder(given) if given else None)
            if given:
                print(f"{label}: the build in {given}", file=sys.stderr)
        if None in folders:
            subprocess.run([os.path.join(ROOT, "scripts", "setup"), "run"], check=True, stdout=sys.stderr)
        for i, (label, revision) in enumerate((("old", old_revision), ("new", new_revision))):
            if folders[i] is None:
                folders[i] = build_revision(label, revision)
    except BadCall as error:
        print(f"compare-builds: {error}", file=sys.stderr)
        return 2
    except BuildFailed as error:
        print(f"compare-builds: {error}", file=sys.stderr)
        return 1

    runs = os.path.join(COMPARE, "runs")
    shutil.rmtree(runs, ignore_errors=True)
    builds = [Build("old", folders[0]), Build("new", folders[1])]
    for build in builds:
        build.plugins_without_library = plugins_without_library(
            build, os.path.join(runs, f"plugins-without-library-{build.label}"))
    fixtures = os.path.join(runs, "fixtures")
    make_fixtures(builds[1], fixtures)
    make_old_documents(builds[0], fixtures)

    cases = []
    declared = [declared_command_line(builds, program) for program in PROGRAMS]
    for each in declared:
        cases += command_line_cases(each)
    commands = registered_commands(builds)
    cases += writer_cases() + texture_folder_cases() + import_cases() + command_cases(commands)
    cases += backslash_answer_cases(commands) + script_refusal_cases() + glb_cases()
    # One run of each call: kinds that meet give some calls twice.
    unique = {}
    for case in cases:
        unique.setdefault((case.title(), repr(case.setup), repr(case.env)), case)
    cases = list(unique.values())
    if arguments.only:
        cases = [c for c in cases if arguments.only in c.title()]
    print(f"{len(cases)} cases, {arguments.jobs} at once; the runs are kept in {os.path.relpath(runs, ROOT)}",
          file=sys.stderr)

    def compare(index):
        case = cases[index]
        outcomes = [run_case(case, build, os.path.join(runs, build.label, str(index)), fixtures) for build in builds]
        return index, differences(*outcomes)

    found = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
        for index, said in pool.map(compare, range(len(cases))):
            found[index] = said
    report(cases, found, os.path.relpath(runs, ROOT), {action for each in declared for action in each.actions})
    return 0


if __name__ == "__main__":
    sys.exit(main())
