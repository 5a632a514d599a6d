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
#include "host/HostBitmap.h"
#include "floor/RunFiles.h"

namespace hostgltf {

namespace {

// Material data entries, as the material definitions name them.
constexpr int32_t kUseColour = 2000, kColour = 2100, kBrightness = 2101, kColourTexture = 8000;
constexpr int32_t kUseLuminance = 2002, kLuminance = 2300, kLuminanceBrightness = 2301;
constexpr int32_t kUseTransparency = 2003, kTransparency = 2400, kTransparencyBrightness = 2401;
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

// The whole file through the host's one open (it becomes the run's: no save goes there).
bool ReadWhole(const std::string& native, std::vector<unsigned char>* bytes) {
  struct stat st {};
  const int fd = vxfloor::OpenRegular(native, &st, nullptr);
  if (fd < 0) return false;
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
  ::close(fd);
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
    if (!HostBitmapInitFromFile(&bitmap, HostPath::Native(native), 0, 0)) return false;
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

// The image as PNG or JPEG bytes, and its MIME type; false when it cannot be read.
bool ImageBytes(const std::string& native, const Use& use, std::vector<unsigned char>* out, std::string* mime) {
  std::vector<unsigned char> file;
  if (!ReadWhole(native, &file)) return false;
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
// when it cannot be read.
int TextureOf(Build& b, const HostPath& path, const std::string& material, const Use& use = {}) {
  std::string native = HostNativePath(path);
  if (native.empty()) return -1;
  if (native[0] != '/' && !b.doc.folder.text.empty()) {
    struct stat st {};
    const std::string beside = HostNativePath(b.doc.folder) + "/" + native;
    if (::stat(native.c_str(), &st) != 0 && ::stat(beside.c_str(), &st) == 0) native = beside;
  }
  const std::string key = use.heights ? native + "\n" + std::to_string(use.strength) : native;
  if (auto it = b.images.find(key); it != b.images.end()) return it->second;
  int& texture = b.images[key];
  texture = -1;
  std::vector<unsigned char> bytes;
  std::string mime;
  if (!ImageBytes(native, use, &bytes, &mime)) {
    b.lines.push_back("GLB: the texture " + native + " of the material \"" + material + "\" cannot be read: " +
                      (use.heights ? "it is saved without its bump" : "its base colour alone is saved"));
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

}  // namespace

int MaterialOf(Build& b, const HostMaterial& m) {
  if (auto it = b.materials.find(m.Serial()); it != b.materials.end()) return it->second;
  const HostContainer& data = m.data;
  tinygltf::Material out;
  out.name = NameText(m.name);
  std::vector<std::string> leftOut;

  // Base colour: the colour channel's colour times its brightness; the plug-in's own
  // materials keep their colour in the channel's settings.
  HostVector colour{0.8, 0.8, 0.8};
  double brightness = 1.0;
  const HostContainer* channel = m.channels.empty() ? nullptr : &m.channels[0].settings;
  if (HostContainerGetValue(&data, kColour)) {
    colour = HostContainerGetVector(&data, kColour);
    brightness = HostContainerGetFloat(&data, kBrightness, 1.0);
  } else if (channel && HostContainerGetValue(channel, kChannelColour)) {
    colour = HostContainerGetVector(channel, kChannelColour);
  }
  if (!Uses(data, kUseColour, true)) colour = {0.0, 0.0, 0.0};
  double alpha = 1.0;
  if (Uses(data, kUseTransparency, false)) {
    const HostVector t = HostContainerGetVector(&data, kTransparency);
    alpha = 1.0 - Clamp01((t.x + t.y + t.z) / 3.0 * HostContainerGetFloat(&data, kTransparencyBrightness, 1.0));
  }
  out.pbrMetallicRoughness.baseColorFactor = {Clamp01(colour.x * brightness), Clamp01(colour.y * brightness),
                                              Clamp01(colour.z * brightness), alpha};
  if (alpha < 1.0) out.alphaMode = "BLEND";
  if (Uses(data, kUseLuminance, false)) {
    const HostVector l = HostContainerGetVector(&data, kLuminance);
    const double f = HostContainerGetFloat(&data, kLuminanceBrightness, 1.0);
    out.emissiveFactor = {Clamp01(l.x * f), Clamp01(l.y * f), Clamp01(l.z * f)};
  }
  // Reflection: the first layer's roughness; no layer says it is metal.
  out.pbrMetallicRoughness.metallicFactor = 0.0;
  out.pbrMetallicRoughness.roughnessFactor = 1.0;
  if (!m.reflectionLayers.empty()) {
    const HostReflectionLayer& layer = m.reflectionLayers.front();
    if (const HostValue* v = HostContainerGetValue(&data, layer.dataId + kLayerRoughness))
      out.pbrMetallicRoughness.roughnessFactor = Clamp01(v->GetFloat());
    if (m.reflectionLayers.size() > 1) leftOut.push_back("reflection layers past the first");
  }

  bool tree = false;
  HostPath image = ImageOfShader(HostContainerGetLink(&data, kColourTexture), &tree);
  if (image.text.empty() && channel) {
    const HostString file = HostContainerGetString(channel, kChannelFile, HostString());
    if (file.Length() > 0) image = HostPathJoin(HostContainerGetPath(channel, kChannelFolder), file);
  }
  if (!image.text.empty()) {
    const int texture = TextureOf(b, image, out.name);
    if (texture >= 0) out.pbrMetallicRoughness.baseColorTexture.index = texture;
  }
  // A normal map as it is; a bump's heights made into one.
  for (auto [use, link] : {std::pair{kUseNormal, kNormalTexture}, std::pair{kUseBump, kBumpTexture}}) {
    if (!Uses(data, use, false) || out.normalTexture.index >= 0) continue;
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
  if (!leftOut.empty()) {
    std::string line = "GLB: the material \"" + out.name + "\" is saved without its ";
    for (size_t i = 0; i < leftOut.size(); ++i)
      line += (i == 0 ? "" : i + 1 == leftOut.size() ? " and " : ", ") + leftOut[i];
    b.lines.push_back(std::move(line));
  }
  b.model.materials.push_back(std::move(out));
  const int index = static_cast<int>(b.model.materials.size()) - 1;
  b.materials[m.Serial()] = index;
  return index;
}

}  // namespace hostgltf
