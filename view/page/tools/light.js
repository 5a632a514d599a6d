// The page's light: the scene's own lights (a plain sun where it has none), a sky and ground
// fill, and three.js's room environment prefiltered as the image-based light every surface
// reflects, all balanced against the exposure; and ambient occlusion laid over a still
// frame, so that corners and the undersides of things read as they do in a room.
//
// The render loop says how good a frame must be: setQuality('moving') while the view moves
// (no occlusion: it costs as much as the frame again), setQuality('still') once it stops.
import { Color, DirectionalLight, HemisphereLight, PMREMGenerator, Vector2, Vector3 } from 'three';
import { RoomEnvironment } from 'three/addons/environments/RoomEnvironment.js';
import { GTAOPass } from 'three/addons/postprocessing/GTAOPass.js';
import { FullScreenQuad } from 'three/addons/postprocessing/Pass.js';
import { buildingScale } from './scene.js';

// The sky's fill and the environment's, each as a share of the illuminance the scene's own
// lights give. The ground's colour is the light a floor or a street throws back up: it is
// what lights a ceiling.
const kSkyFill = 0.7;
const kSky = new Color(0xffffff);
const kGround = new Color(0xe4e0d6);
const kEnvironmentFill = 0.45;
// The fill while the sun casts shadows: the sky's alone.
const kShadowFill = { skyFill: 0.4, ground: new Color(0x999999), environment: 0 };
// The room environment's light on a white face turned to each of its axes, at intensity 1
// (measured once from the pinned three.js's RoomEnvironment: a matte white plane, lit by it
// alone). Its +Z side is the bright one: the page turns it to the sun, as a sky is
// brightest about the sun.
const kEnvironmentLight = { up: 1.63, down: 0.52, bright: 1.68 };
// Lamps are judged by the light they give at this share of the building's radius: about
// a room's reach on a house, and as much at any import scale, since the lamps' candela
// grow with the square of the scene's lengths.
const kLampReach = 0.3;
// The occlusion's reach, in metres at the building's real size (what stands farther in
// front of a surface than that casts nothing on it: no dark halo about a column before a
// wall), and how dark it lets a corner go (1 is the pass's full darkness).
const kOcclusionReach = 0.5;
const kOcclusionStrength = 0.8;
// The occlusion is soft: it is worked out at this share of the frame's pixels in each
// direction, and spread over the frame, for a quarter of the cost.
const kOcclusionResolution = 0.5;
// Where a scene lit by lamps alone (an interior exported without a sun) has the bright
// side of its environment: high over the building, as the page's plain sun stands.
const kSkyDirection = new Vector3(0.5, 1.0, 0.8).normalize();

export class Lighting {
  constructor(view) {
    this.view = view;
    this.quality = 'still';
    this.balance();
    this.occlusion = null; // made at the first still frame that wants it
    this.quad = null;
  }

  // The scene's own lights where it has them, a plain sun when it has none, the sky's fill
  // and the environment in proportion to them, so that the sides they miss read as shade,
  // not black. Their intensities are physical (a sun's lux, a lamp's candela): the exposure
  // is set as a camera's automatic one would set it, so that a face turned full to the sun
  // shows its own colour, whether the light is a sun of 1e5 lux or a lamp.
  balance() {
    const { view } = this;
    let illuminance = 0;
    let sun = null;
    const lamps = view.radius() * kLampReach;
    view.root.traverse((o) => {
      if (!o.isLight) return;
      const luminance = luminanceOf(o.color) * o.intensity;
      if (o.isDirectionalLight) {
        illuminance += luminance;
        sun ??= o;
      } else if (o.isPointLight || o.isSpotLight) illuminance += luminance / (lamps * lamps);
    });
    const centre = view.bounds.getCenter(new Vector3());
    if (!(illuminance > 0)) {
      illuminance = Math.PI;
      sun = new DirectionalLight(0xffffff, illuminance);
      sun.position.copy(centre).addScaledVector(kSkyDirection, view.radius() * 2);
      sun.target.position.copy(centre);
      view.scene.add(sun, sun.target);
    }
    this.illuminance = illuminance;
    this.hemisphere = new HemisphereLight(kSky, kGround, illuminance * kSkyFill);
    view.scene.add(this.hemisphere);

    // The environment, in the same units: at intensity 1 it lights a face about as a
    // light of pi lux does.
    this.environment = environmentOf(view.renderer);
    view.scene.environment = this.environment;
    // Turned so that its bright side stands where the sun is; lamps alone give it no side,
    // and it stands high.
    const toSun = sun ? sunDirection(sun) : kSkyDirection.clone();
    view.scene.environmentRotation.set(0, Math.atan2(toSun.x, toSun.z), 0);

    // A wall lit head-on reflects its colour times the sun's illuminance, the half of the
    // sky and ground it faces and the environment it faces, over pi.
    const up = toSun.y;
    const environment = up * up * (up > 0 ? kEnvironmentLight.up : kEnvironmentLight.down) + (1 - up * up) * kEnvironmentLight.bright;
    this.daylight = { skyFill: kSkyFill, ground: kGround, environment: kEnvironmentFill * environment };
    this.castShadows(false);
  }

  // While the sun casts shadows, the fills that stand for the light the room and the sky
  // throw back step down to a clear sky's, so that a shadow reads as one.
  castShadows(on) {
    const { view } = this;
    const fill = on ? kShadowFill : this.daylight;
    this.hemisphere.intensity = this.illuminance * fill.skyFill;
    this.hemisphere.groundColor.copy(fill.ground);
    view.scene.environmentIntensity = fill.environment > 0 ? (this.illuminance * kEnvironmentFill) / Math.PI : 0;
    const wallSky = (luminanceOf(kSky) + luminanceOf(fill.ground)) / 2;
    view.renderer.toneMappingExposure = Math.PI / (this.illuminance * (1 + fill.skyFill * wallSky + fill.environment));
  }

  // 'moving' or 'still': a still frame has the occlusion laid over it.
  setQuality(quality) {
    if (quality !== 'moving' && quality !== 'still') throw new Error(`no quality ${quality}`);
    this.quality = quality;
  }

  // After the frame is drawn: the occlusion multiplied over it, on a still frame through a
  // perspective camera (a plan is a drawing, and stays flat).
  occlude() {
    const { view } = this;
    const camera = view.camera;
    // A disposed view's occlusion is gone, and the canvas may be another view's.
    if (view.disposed || this.quality !== 'still' || !camera.isPerspectiveCamera) return;
    const renderer = view.renderer;
    const size = renderer.getDrawingBufferSize(new Vector2()).multiplyScalar(kOcclusionResolution).floor();
    if (size.x < 1 || size.y < 1) return;
    if (!this.occlusion) this.makeOcclusion(size);
    const pass = this.occlusion;
    if (pass.width !== size.x || pass.height !== size.y) pass.setSize(size.x, size.y);
    pass.camera = camera;
    // The occluders are what the frame shows: what a section cuts away casts nothing, and
    // glass, which the eye looks through, neither.
    pass.normalMaterial.clippingPlanes = this.clippingPlanes();
    const hidden = [];
    view.scene.traverse((o) => {
      if (o.visible && o.isMesh && [o.material].flat().some((m) => m.transparent || m.transmission > 0)) {
        o.visible = false;
        hidden.push(o);
      }
    });
    // The shadows were drawn for the frame: the occlusion's own pass leaves them be.
    const shadows = renderer.shadowMap.autoUpdate;
    renderer.shadowMap.autoUpdate = false;
    const background = view.scene.background;
    view.scene.background = null;
    try {
      pass.render(renderer, null, null);
    } finally {
      view.scene.background = background;
      renderer.shadowMap.autoUpdate = shadows;
      for (const o of hidden) o.visible = true;
    }
    const autoClear = renderer.autoClear;
    renderer.autoClear = false;
    renderer.setRenderTarget(null);
    this.quad.render(renderer);
    renderer.autoClear = autoClear;
  }

  makeOcclusion(size) {
    const { view } = this;
    const pass = new GTAOPass(view.scene, view.camera, size.x, size.y);
    pass.output = GTAOPass.OUTPUT.Off; // computed here, laid over the frame below
    const metre = buildingScale(view);
    pass.updateGtaoMaterial({ radius: kOcclusionReach * metre, distanceFallOff: 1, thickness: kOcclusionReach * metre, scale: 1, samples: 16 });
    pass.setSceneClipBox(view.bounds);
    pass.blendMaterial.uniforms.tDiffuse.value = pass.pdRenderTarget.texture;
    pass.blendMaterial.uniforms.intensity.value = kOcclusionStrength;
    this.occlusion = pass;
    this.quad = new FullScreenQuad(pass.blendMaterial);
  }

  // The planes a section cuts the building with, as its materials wear them.
  clippingPlanes() {
    let planes = null;
    this.view.root.traverse((o) => {
      if (planes || !o.isMesh) return;
      const m = [o.material].flat()[0];
      if (m?.clippingPlanes?.length) planes = m.clippingPlanes;
    });
    return planes;
  }

  // With `keepRenderer`, the environment stays with the renderer for the next view.
  dispose({ keepRenderer = false } = {}) {
    if (!keepRenderer) {
      this.environment.dispose();
      environments.delete(this.view.renderer);
    }
    this.occlusion?.blendMaterial.dispose();
    this.occlusion?.gtaoMaterial.dispose();
    this.occlusion?.dispose();
    this.quad?.dispose();
  }
}

// A mark a tool lays on an object (the pick's highlight, the live page's tint of what
// changed): a copy of the object's material glowing in `colour`, the glow as bright on
// the screen as `strength` of a white face in full light, whatever the lights: the
// exposure, set from a sun of 100,000 lux or a lamp's few candela, is undone as each frame
// is drawn. A material that takes no light (unlit) is mixed with the colour instead.
export function markedCopy(material, colour, strength) {
  const copy = material.clone();
  if (copy.emissive) {
    copy.emissive = colour.clone();
    copy.emissiveMap = null;
    copy.onBeforeRender = (renderer) => {
      copy.emissiveIntensity = strength / renderer.toneMappingExposure;
    };
  } else {
    copy.color?.lerp(colour, strength);
  }
  return copy;
}

// The room environment prefiltered, once a renderer: it is the same for every building (a
// view turns it to its sun), and a live page's next view draws with the same renderer.
const environments = new WeakMap();
function environmentOf(renderer) {
  if (!environments.has(renderer)) {
    const pmrem = new PMREMGenerator(renderer);
    const room = new RoomEnvironment();
    environments.set(renderer, pmrem.fromScene(room, 0.04).texture);
    room.dispose();
    pmrem.dispose();
  }
  return environments.get(renderer);
}

// The direction towards a directional light.
function sunDirection(sun) {
  sun.updateWorldMatrix(true, false);
  sun.target.updateWorldMatrix(true, false);
  const from = new Vector3().setFromMatrixPosition(sun.matrixWorld);
  const to = new Vector3().setFromMatrixPosition(sun.target.matrixWorld);
  const d = from.sub(to);
  return d.lengthSq() > 0 ? d.normalize() : new Vector3(0, 1, 0);
}

// The luminance of a linear colour.
function luminanceOf(colour) {
  return 0.2126 * colour.r + 0.7152 * colour.g + 0.0722 * colour.b;
}
