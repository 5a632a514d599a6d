# Blender's own look at a GLB (run by scripts/check-blender inside Blender, headless):
# imports the file with Blender's glTF importer, looks through the scene's first camera
# (an import's street view), renders a small picture with Cycles on the CPU and says how
# bright it is on average; fails unless that lies between 0.15 and 0.85.
#
# The picture is exposed as a photographer exposes for the sun: the file's lights are
# physical (lux for the sun, candela for lamps), and Blender's importer turns lux into
# its sun strength over 683 lm/W, so a 100,000 lux sun is a strength of about 146, which
# at Blender's exposure 0 is white all over. The exposure is set from the brightest
# directional light, fixed (not metered from the picture): a white wall facing that sun
# comes out near white, as at a camera's sunny-day setting. The sky is a plain world a
# little darker than that wall.
#
# Run by plain Python as `check_blender.py --look FILE...`, it looks at each file before
# Blender is started: one that Blender's importer would end in a traceback on (no such
# file, a folder, no binary glTF, a compressed GLB) is named in one line, status 1.
import json
import math
import os
import re
import stat
import struct
import sys

LOW, HIGH = 0.15, 0.85
WIDTH, HEIGHT, SAMPLES = 160, 120, 16
LUMENS_PER_WATT = 683.0  # the importer's own conversion of lux and candela
MOST_JSON = 256 << 20  # a JSON chunk larger than this is taken for a damaged length


def shown(text):
    """A text as a line may show it: control characters (C0, DEL, C1) escaped."""
    return "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 else c for c in text)


def read_glb_json(f, size):
    """The JSON of a binary glTF file open as `f` of `size` bytes, or the reason it has none."""
    head = f.read(20)
    if len(head) < 12 or head[:4] != b"glTF":
        return None, "not a binary glTF file"
    version, length = struct.unpack("<II", head[4:12])
    if version != 2:
        return None, f"a binary glTF file of version {version}, not 2"
    if len(head) < 20 or length > size:
        return None, f"a binary glTF file cut short: its header says {length} bytes, the file has {size}"
    chunk, kind = struct.unpack("<I4s", head[12:20])
    if kind != b"JSON" or chunk > min(length - 20, MOST_JSON):
        return None, "a binary glTF file whose first chunk is no JSON"
    try:
        doc = json.loads(f.read(chunk))
    except ValueError:
        doc = None
    if not isinstance(doc, dict):
        return None, "a binary glTF file whose JSON cannot be read"
    return doc, None


def look(path):
    """Why Blender's importer cannot read the file, or None."""
    try:
        info = os.stat(path)
    except FileNotFoundError:
        return "no such file"
    except OSError as error:
        return error.strerror
    if stat.S_ISDIR(info.st_mode):
        return "a folder"
    if not stat.S_ISREG(info.st_mode):
        return "not a regular file"
    try:
        # Never waiting on a FIFO put at the name since the look above.
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except PermissionError:
        return "permission denied"
    except OSError as error:
        return error.strerror
    with os.fdopen(fd, "rb") as f:
        info = os.fstat(f.fileno())
        if not stat.S_ISREG(info.st_mode):
            return "not a regular file"
        doc, why = read_glb_json(f, info.st_size)
    if why:
        return why
    required = doc.get("extensionsRequired", [])
    if isinstance(required, list) and "EXT_meshopt_compression" in required:
        return "Blender 3.4 does not read meshopt compression: save it without --compress"
    return None


def look_at_files(files):
    refused = False
    for path in files:
        why = look(path)
        if why:
            print(f"check-blender: {shown(path)} cannot be checked: {why}", file=sys.stderr)
            refused = True
    return 1 if refused else 0


def gltf_json(path):
    with open(path, "rb") as f:
        doc, why = read_glb_json(f, os.fstat(f.fileno()).st_size)
    if why:
        raise ValueError(why)
    return doc


def first_camera_node(doc):
    for node in doc.get("nodes", []):
        if node.get("camera", -1) == 0:
            return node.get("name", "")
    return None


def strongest_sun(doc):
    lights = doc.get("extensions", {}).get("KHR_lights_punctual", {}).get("lights", [])
    return max((l.get("intensity", 1.0) for l in lights if l.get("type") == "directional"), default=0.0)


def check(path):
    import bpy
    import numpy

    numpy.bool = bool  # Blender 3.4's glTF importer still uses numpy's old alias
    doc = gltf_json(path)
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.import_scene.gltf(filepath=path)
    scene = bpy.context.scene
    name = first_camera_node(doc)
    cameras = [o for o in scene.objects if o.type == "CAMERA"]
    if not cameras:
        print(f"{path}: no camera to look through")
        return False
    chosen = next((o for o in cameras if o.name == name), cameras[0])
    scene.camera = chosen

    # glTF's lights are punctual; the importer leaves Blender's default radius of 0.25 m,
    # which in a building drawn at a hundredth of its size holds whole rooms.
    for light in bpy.data.lights:
        if light.type != "SUN":
            light.shadow_soft_size = 0.0

    sun = strongest_sun(doc) / LUMENS_PER_WATT  # Blender's sun strength, W/m^2
    lit = sun if sun > 0 else 1.0
    # A white diffuse wall square to a sun of strength S renders S; two stops under white.
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.exposure = math.log2(0.8 / lit)
    world = bpy.data.worlds.new("sky")
    world.use_nodes = True
    background = world.node_tree.nodes["Background"]
    background.inputs["Color"].default_value = (0.55, 0.7, 1.0, 1.0)
    background.inputs["Strength"].default_value = 0.5 * lit
    scene.world = world

    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = SAMPLES
    scene.cycles.use_denoising = False
    scene.render.resolution_x, scene.render.resolution_y = WIDTH, HEIGHT
    scene.render.resolution_percentage = 100
    scene.render.image_settings.file_format = "PNG"
    out = path + ".blender.png"
    scene.render.filepath = out
    bpy.ops.render.render(write_still=True)

    image = bpy.data.images.load(out)
    pixels = numpy.array(image.pixels[:]).reshape(-1, 4)
    mean = float((0.2126 * pixels[:, 0] + 0.7152 * pixels[:, 1] + 0.0722 * pixels[:, 2]).mean())
    good = LOW <= mean <= HIGH
    print(f"{path}: through \"{chosen.name}\", mean brightness {mean:.3f} "
          f"({'within' if good else 'outside'} {LOW} to {HIGH}); picture {out}")
    return good


def checked(path):
    """check(path), a failure said in one line (the check goes on with the next file)."""
    try:
        return check(path)
    except Exception as error:  # noqa: BLE001 -- whatever the importer raises
        # An operator's error holds the whole traceback: its last error line says it.
        lines = [line for line in str(error).splitlines() if line.strip()]
        said = next((line for line in reversed(lines) if re.match(r"\w*(Error|Exception)\b", line)),
                    lines[-1] if lines else type(error).__name__)
        # On a line of its own: Blender's report of the error ends without one.
        print(f"\n{shown(path)} cannot be checked: Blender's importer failed: {shown(said)}")
        return False


def main():
    if sys.argv[1:2] == ["--look"]:
        sys.exit(look_at_files(sys.argv[2:]))
    files = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if not files:
        print("usage: blender -b --python scripts/check_blender.py -- FILE.glb...")
        sys.exit(2)
    ok = all([checked(f) for f in files])
    sys.exit(0 if ok else 1)


main()
