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
import json
import math
import struct
import sys

import numpy

numpy.bool = bool  # Blender 3.4's glTF importer still uses numpy's old alias
import bpy  # noqa: E402

LOW, HIGH = 0.15, 0.85
WIDTH, HEIGHT, SAMPLES = 160, 120, 16
LUMENS_PER_WATT = 683.0  # the importer's own conversion of lux and candela


def gltf_json(path):
    with open(path, "rb") as f:
        head = f.read(20)
        length = struct.unpack("<I", head[12:16])[0]
        return json.loads(f.read(length))


def first_camera_node(doc):
    for node in doc.get("nodes", []):
        if node.get("camera", -1) == 0:
            return node.get("name", "")
    return None


def strongest_sun(doc):
    lights = doc.get("extensions", {}).get("KHR_lights_punctual", {}).get("lights", [])
    return max((l.get("intensity", 1.0) for l in lights if l.get("type") == "directional"), default=0.0)


def check(path):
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


def main():
    files = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if not files:
        print("usage: blender -b --python scripts/check_blender.py -- FILE.glb...")
        sys.exit(2)
    ok = all([check(f) for f in files])
    sys.exit(0 if ok else 1)


main()
