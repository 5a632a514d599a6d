// Host materials as glTF metallic-roughness materials, their images inside the file:
// PNG and JPEG as they are, TIFF through libtiff and every other kind stb_image reads
// turned into PNG.
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "HostGltfInternal.h"
#include "HostInternal.h"
#include "host/HostBitmap.h"

namespace hostgltf {

namespace {

// Material data entries, as the material definitions name them.
constexpr int32_t kUseColour = 2000, kColour = 2100, kBrightness = 2101, kColourTexture = 8000;
// How the colour channel mixes its colour with its image: the mode (0 the image over the
// colour, 1 added, 2 taken away, 3 multiplied) and how much of the image.
constexpr int32_t kColourMixMode = 2103, kColourMixStrength = 2102;
constexpr int32_t kMixNormal = 0, kMixMultiply = 3;
constexpr int32_t kUseLuminance = 2002, kLuminance = 2300, kLuminanceBrightness = 2301;
constexpr int32_t kUseTransparency = 2003, kTransparency = 2400, kTransparencyBrightness = 2401, kRefraction = 1005;
constexpr double kGlassIor = 1.5;           // where a transparent material has no index of its own
constexpr double kLeastGlassAlpha = 0.25;  // without transmission, glass still shows
constexpr int32_t kUseBump = 2007, kBumpTexture = 8006, kBumpStrength = 1009, kUseNormal = 2013, kNormalTexture = 8012;
constexpr int32_t kLayerRoughness = 35;  // a reflection layer's parameter, at its data id + this
// Channel settings of the plug-in's own materials: the colour, the image's name and folder.
constexpr int32_t kChannelColour = 1000, kChannelFile = 1002, kChannelFolder = 1017;
// Channels glTF has no place for: environment, fog, alpha, glow, displacement.
constexpr struct {
  int32_t use;
  const char* name;
} kLeftOutChannels[] = {{2005, "environment"}, {2006, "fog"}, {2008, "alpha"}, {2011, "glow"}, {2012, "displacement"}};
constexpr double kBumpSteepness = 20.0;  // a bump of strength 0.2 steps 4 texels up a full black-to-white
constexpr int64_t kLargestImage = int64_t(256) << 20;

bool Uses(const HostContainer& data, int32_t id, bool otherwise) {
  return HostContainerGetInt(&data, id, otherwise) != 0;
}

double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// The image file a texture link leads to: a bitmap shader, alone or as the one shader of
// a layer shader. Anything else is a shader tree glTF cannot hold: *tree says so.
HostPath ImageOfShader(const HostNode* shader, bool* tree) {
  if (!shader) return {};
  if (shader->Type() == HOST_SHADER_LAYER) {
    const HostNode* first = HostContainerGetLink(&shader->data, 1001);
    if (!first) first = shader->firstChild;
    if (shader->firstChild && shader->firstChild->next) *tree = true;
    return ImageOfShader(first, tree);
  }
  if (shader->Type() == HOST_SHADER_BITMAP) {
    if (shader->firstChild) *tree = true;
    return HostContainerGetPath(&shader->data, 1000);
  }
  *tree = true;
  return {};
}

bool HasVariation(const HostNode* shader) {
  for (; shader; shader = shader->next) {
    if (const auto* s = dynamic_cast<const HostShader*>(shader); s && s->hasVariationLayers) return true;
    if (HasVariation(shader->firstChild)) return true;
  }
  return false;
}

// The whole of a file the host's one open opened (`st` what it found there).
bool ReadWhole(int fd, const struct stat& st, std::vector<unsigned char>* bytes) {
  bool ok = st.st_size > 0 && st.st_size <= kLargestImage;
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == bytes->size();
  }
  return ok;
}

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* from = static_cast<const unsigned char*>(data);
  out->insert(out->end(), from, from + size);
}

// How the image is used: as it is, or as a bump's heights turned into the normal map
// glTF wants (strength: how steep a step from black to white is).
struct Use {
  bool heights = false;
  double strength = 0.0;
};

// Every pixel, 8 bits RGBA, rows from the top; false when the image cannot be read.
bool Pixels(const std::string& native, const std::vector<unsigned char>& file, std::vector<uint8_t>* rgba, int* width,
            int* height) {
  if (file.size() >= 4 && (std::memcmp(file.data(), "II*\0", 4) == 0 || std::memcmp(file.data(), "MM\0*", 4) == 0)) {
    HostBitmap bitmap;
    if (!HostBitmapInitFromBytes(&bitmap, file, native)) return false;
    *width = bitmap.width, *height = bitmap.height;
    *rgba = std::move(bitmap.pixels);
    return true;
  }
  int channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(file.data(), static_cast<int>(file.size()), width, height, &channels, 4), stbi_image_free);
  if (!pixels || *width <= 0 || *height <= 0 || int64_t(*width) * *height > HOST_BITMAP_MAX_PIXELS) return false;
  rgba->assign(pixels.get(), pixels.get() + size_t(*width) * size_t(*height) * 4);
  return true;
}

// A tangent-space normal map (+X right, +Y up the image, as glTF has it) of the heights
// the image's brightness gives, wrapping at its edges as the texture repeats.
std::vector<uint8_t> NormalMap(const std::vector<uint8_t>& rgba, int width, int height, double strength) {
  std::vector<float> h(size_t(width) * size_t(height));
  for (size_t i = 0; i < h.size(); ++i)
    h[i] = (0.299f * rgba[i * 4] + 0.587f * rgba[i * 4 + 1] + 0.114f * rgba[i * 4 + 2]) / 255.0f;
  std::vector<uint8_t> out(rgba.size());
  auto at = [&](int x, int y) {
    return h[size_t((y + height) % height) * size_t(width) + size_t((x + width) % width)];
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double dx = (at(x + 1, y) - at(x - 1, y)) * 0.5 * strength;
      const double dy = (at(x, y - 1) - at(x, y + 1)) * 0.5 * strength;  // up the image
      const double n = std::sqrt(dx * dx + dy * dy + 1.0);
      uint8_t* p = &out[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = static_cast<uint8_t>(std::lround((-dx / n * 0.5 + 0.5) * 255.0));
      p[1] = static_cast<uint8_t>(std::lround((-dy / n * 0.5 + 0.5) * 255.0));
      p[2] = static_cast<uint8_t>(std::lround((1.0 / n * 0.5 + 0.5) * 255.0));
      p[3] = 255;
    }
  return out;
}

// The file an image path of the document names, as memory holds it (a path a document
// file held relative to itself is the file's folder's by now, one the import made the
// working folder's), opened through the host's one open where it lies in the document's
// folders (HostGltfImageFolders.h) and read in the same step: no file can take its place
// between a look and the read. *outside: it lies elsewhere, nothing read (*unknownFolder
// as ImageFolders::Open says it).
bool ReadImage(Build& b, const std::string& native, std::vector<unsigned char>* file, bool* outside,
               std::string* unknownFolder) {
  if (!b.imageFolders) b.imageFolders = std::make_unique<ImageFolders>(b.doc, b.imagesFrom);
  struct stat st {};
  const int fd = b.imageFolders->Open(native, &st, outside, unknownFolder);
  if (fd < 0) return false;
  const bool read = ReadWhole(fd, st, file);
  ::close(fd);
  return read;
}

// The image as PNG or JPEG bytes, and its MIME type; false when it cannot be read, with
// *outside set when it lies outside the document's folders.
bool ImageBytes(Build& b, const std::string& native, const Use& use, std::vector<unsigned char>* out, std::string* mime,
                bool* outside, std::string* unknownFolder) {
  std::vector<unsigned char> file;
  if (!ReadImage(b, native, &file, outside, unknownFolder)) return false;
  auto begins = [&](const char* magic, size_t n) {
    return file.size() >= n && std::memcmp(file.data(), magic, n) == 0;
  };
  if (!use.heights && (begins("\x89PNG\r\n\x1a\n", 8) || begins("\xFF\xD8\xFF", 3))) {
    *mime = begins("\xFF", 1) ? "image/jpeg" : "image/png";
    *out = std::move(file);
    return true;
  }
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  if (!Pixels(native, file, &rgba, &width, &height)) return false;
  file = {};
  if (use.heights) rgba = NormalMap(rgba, width, height, use.strength);
  out->clear();
  if (!stbi_write_png_to_func(AppendBytes, out, width, height, 4, rgba.data(), width * 4)) return false;
  *mime = "image/png";
  return true;
}

// The texture of an image file, made once for each use; -1, with one line naming it,
// when it cannot be read or lies outside the document's folders. A quiet run keeps the
// line (a warning's): the GLB lacks what the user may think it holds.
int TextureOf(Build& b, const HostPath& path, const std::string& material, const Use& use = {}) {
  const std::string native = HostNativePath(path);
  if (native.empty()) return -1;
  const std::string key = use.heights ? native + "\n" + std::to_string(use.strength) : native;
  if (auto it = b.images.find(key); it != b.images.end()) return it->second;
  int& texture = b.images[key];
  texture = -1;
  std::vector<unsigned char> bytes;
  std::string mime;
  bool outside = false;
  std::string unknownFolder;
  if (!ImageBytes(b, native, use, &bytes, &mime, &outside, &unknownFolder)) {
    // The path and the name are the document's: escaped, as every echoed text is.
    const std::string named = EscapeControls(native) + " of the material \"" + EscapeControls(material) + "\"";
    if (outside) {
      b.lines.push_back("Warning: GLB: the image " + named +
                        " lies outside the document's folders: its material is saved without it");
      // Said once a folder: where the user's own import did use it, --images-from says so.
      if (!unknownFolder.empty())
        b.lines.push_back("Warning: GLB: the document names the texture folder " + EscapeControls(unknownFolder) +
                          ", which none of this user's imports used: its images are left out (--images-from " +
                          EscapeControls(unknownFolder) + " lets them in)");
    } else {
      b.lines.push_back("Warning: GLB: the texture " + named + " cannot be read: " +
                        (use.heights ? "it is saved without its bump" : "its base colour alone is saved"));
    }
    return texture;
  }
  tinygltf::Image image;
  const size_t slash = native.find_last_of('/');
  // A file name is bytes; glTF's names are UTF-8 (what is not decodes as U+FFFD).
  image.name =
      NameText(HostStringFromCString(native.substr(slash == std::string::npos ? 0 : slash + 1).c_str(), HOST_ENC_UTF8));
  if (use.heights) image.name += " (bump)";
  image.mimeType = mime;
  image.bufferView = b.AddView(bytes.size(), 0);
  b.pieces.push_back({b.model.bufferViews.back().byteOffset, std::move(bytes)});
  b.model.images.push_back(std::move(image));
  if (b.model.samplers.empty()) {
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    sampler.wrapS = sampler.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
    b.model.samplers.push_back(std::move(sampler));
  }
  tinygltf::Texture t;
  t.sampler = 0;
  t.source = static_cast<int>(b.model.images.size()) - 1;
  b.model.textures.push_back(std::move(t));
  texture = static_cast<int>(b.model.textures.size()) - 1;
  return texture;
}

// A display colour times a brightness, each component clamped to [0, 1].
HostVector Display(const HostVector& c, double brightness) {
  auto unit = [&](double v) { return Clamp01(v * brightness); };
  return {unit(c.x), unit(c.y), unit(c.z)};
}
HostVector Mix(const HostVector& a, const HostVector& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
std::vector<double> Linear(const HostVector& display) {
  return {LinearFromDisplay(display.x), LinearFromDisplay(display.y), LinearFromDisplay(display.z)};
}

// What the colour channel's image is drawn with: the channel mixes its colour with the
// image (mode and strength), and glTF multiplies the image by a factor. The image over
// the colour at full strength is the image alone (white); at less, a part of the colour
// is left, tinting it; multiplied, the colour as much as its strength. An image added or
// taken away is left as it is.
HostVector ImageTint(const HostContainer& data, const HostVector& colour) {
  const HostVector white{1.0, 1.0, 1.0};
  const double strength = Clamp01(HostContainerGetFloat(&data, kColourMixStrength, 1.0));
  switch (HostContainerGetInt(&data, kColourMixMode, kMixNormal)) {
    case kMixNormal: return Mix(colour, white, strength);
    case kMixMultiply: return Mix(white, colour, strength);
    default: return white;
  }
}

}  // namespace

int MaterialOf(Build& b, const HostMaterial& m, bool withImages) {
  auto& made = withImages ? b.materials : b.plainMaterials;
  if (auto it = made.find(m.Serial()); it != made.end()) return it->second;
  const HostContainer& data = m.data;
  tinygltf::Material out;
  out.name = NameText(m.name);
  // The host draws both sides of every polygon.
  out.doubleSided = true;
  std::vector<std::string> leftOut;

  // Base colour: the colour channel's colour times its brightness, a display colour
  // made linear; the plug-in's own materials keep their colour in the channel's settings.
  HostVector colour{0.8, 0.8, 0.8};
  double brightness = 1.0;
  bool mixes = false;  // the colour channel says how it mixes its colour with its image
  const HostContainer* channel = m.channels.empty() ? nullptr : &m.channels[0].settings;
  if (HostContainerGetValue(&data, kColour)) {
    colour = HostContainerGetVector(&data, kColour);
    brightness = HostContainerGetFloat(&data, kBrightness, 1.0);
    mixes = true;
  } else if (channel && HostContainerGetValue(channel, kChannelColour)) {
    colour = HostContainerGetVector(channel, kChannelColour);
  }
  if (!Uses(data, kUseColour, true)) colour = {0.0, 0.0, 0.0};

  bool tree = false;
  HostPath image = ImageOfShader(HostContainerGetLink(&data, kColourTexture), &tree);
  if (image.text.empty() && channel) {
    const HostString file = HostContainerGetString(channel, kChannelFile, HostString());
    if (file.Length() > 0) image = HostPathJoin(HostContainerGetPath(channel, kChannelFolder), file);
  }
  if (!image.text.empty() && withImages) {
    const int texture = TextureOf(b, image, out.name);
    if (texture >= 0) {
      out.pbrMetallicRoughness.baseColorTexture.index = texture;
      colour = mixes ? ImageTint(data, colour) : HostVector{1.0, 1.0, 1.0};
    }
  }
  HostVector base = Display(colour, brightness);

  // Transparency as glass: light through it (KHR_materials_transmission) bent by its
  // index (KHR_materials_ior), tinted by its colour; for a reader without those, a
  // blend that still shows the pane.
  double alpha = 1.0;
  if (Uses(data, kUseTransparency, false)) {
    const HostVector t = Display(HostContainerGetVector(&data, kTransparency),
                                 HostContainerGetFloat(&data, kTransparencyBrightness, 1.0));
    const double amount = (t.x + t.y + t.z) / 3.0;
    if (amount > 0.0) {
      const double most = std::max({t.x, t.y, t.z});
      base = Mix(base, {t.x / most, t.y / most, t.z / most}, amount);
      alpha = std::max(kLeastGlassAlpha, 1.0 - 0.7 * amount);
      double ior = HostContainerGetFloat(&data, kRefraction, kGlassIor);
      if (!std::isfinite(ior) || ior < 1.0) ior = kGlassIor;
      tinygltf::Value::Object transmission, refraction;
      transmission["transmissionFactor"] = tinygltf::Value(amount);
      refraction["ior"] = tinygltf::Value(ior);
      out.extensions["KHR_materials_transmission"] = tinygltf::Value(std::move(transmission));
      out.extensions["KHR_materials_ior"] = tinygltf::Value(std::move(refraction));
      b.extensionsUsed.insert({"KHR_materials_transmission", "KHR_materials_ior"});
    }
  }
  const std::vector<double> linear = Linear(base);
  out.pbrMetallicRoughness.baseColorFactor = {linear[0], linear[1], linear[2], alpha};
  if (alpha < 1.0) out.alphaMode = "BLEND";
  if (Uses(data, kUseLuminance, false))
    out.emissiveFactor = Linear(Display(HostContainerGetVector(&data, kLuminance),
                                        HostContainerGetFloat(&data, kLuminanceBrightness, 1.0)));
  // Reflection: the first layer's roughness; no layer says it is metal.
  out.pbrMetallicRoughness.metallicFactor = 0.0;
  out.pbrMetallicRoughness.roughnessFactor = 1.0;
  if (!m.reflectionLayers.empty()) {
    const HostReflectionLayer& layer = m.reflectionLayers.front();
    if (const HostValue* v = HostContainerGetValue(&data, layer.dataId + kLayerRoughness))
      out.pbrMetallicRoughness.roughnessFactor = Clamp01(v->GetFloat());
    if (m.reflectionLayers.size() > 1) leftOut.push_back("reflection layers past the first");
  }

  // A normal map as it is; a bump's heights made into one.
  for (auto [use, link] : {std::pair{kUseNormal, kNormalTexture}, std::pair{kUseBump, kBumpTexture}}) {
    if (!withImages || !Uses(data, use, false) || out.normalTexture.index >= 0) continue;
    const HostPath normal = ImageOfShader(HostContainerGetLink(&data, link), &tree);
    if (normal.text.empty()) continue;
    Use heights;
    if (use == kUseBump) heights = {true, kBumpSteepness * HostContainerGetFloat(&data, kBumpStrength, 0.2)};
    const int texture = TextureOf(b, normal, out.name, heights);
    if (texture >= 0) out.normalTexture.index = texture;
  }
  if (tree) leftOut.insert(leftOut.begin(), "shader trees");
  if (HasVariation(m.firstChild)) leftOut.push_back("variations");
  for (const auto& c : kLeftOutChannels)
    if (Uses(data, c.use, false)) leftOut.push_back(std::string("the ") + c.name + " channel");
  if (!leftOut.empty() && withImages) {
    std::string line = "GLB: the material \"" + out.name + "\" is saved without its ";
    for (size_t i = 0; i < leftOut.size(); ++i)
      line += (i == 0 ? "" : i + 1 == leftOut.size() ? " and " : ", ") + leftOut[i];
    b.lines.push_back(std::move(line));
  }
  b.model.materials.push_back(std::move(out));
  const int index = static_cast<int>(b.model.materials.size()) - 1;
  made[m.Serial()] = index;
  return index;
}

int DefaultMaterial(Build& b) {
  if (b.defaultMaterial >= 0) return b.defaultMaterial;
  tinygltf::Material out;
  out.name = "Default";
  out.doubleSided = true;
  const double grey = LinearFromDisplay(0.8);
  out.pbrMetallicRoughness.baseColorFactor = {grey, grey, grey, 1.0};
  out.pbrMetallicRoughness.metallicFactor = 0.0;
  out.pbrMetallicRoughness.roughnessFactor = 1.0;
  b.model.materials.push_back(std::move(out));
  b.defaultMaterial = static_cast<int>(b.model.materials.size()) - 1;
  return b.defaultMaterial;
}

}  // namespace hostgltf
