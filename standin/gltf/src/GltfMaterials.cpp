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

#include "GltfImageFolders.h"
#include "GltfModel.h"
#include "host/HostBitmap.h"
#include "vexc4d_StringUtf8.h"

namespace vxgltf {

namespace {

constexpr double kGlassIor = 1.5;          // where a transparent material has no index of its own
constexpr double kLeastGlassAlpha = 0.25;  // without transmission, glass still shows
// Channels glTF has no place for.
constexpr struct {
  int32_t use;
  const char* name;
} kLeftOutChannels[] = {{HOST_MATERIAL_USE_ENVIRONMENT, "environment"},
                        {HOST_MATERIAL_USE_FOG, "fog"},
                        {HOST_MATERIAL_USE_ALPHA, "alpha"},
                        {HOST_MATERIAL_USE_GLOW, "glow"},
                        {HOST_MATERIAL_USE_DISPLACEMENT, "displacement"}};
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
    const HostNode* first = HostContainerGetLink(&shader->data, HOST_LAYERSHADER_FIRST);
    if (!first) first = shader->firstChild;
    if (shader->firstChild && shader->firstChild->next) *tree = true;
    return ImageOfShader(first, tree);
  }
  if (shader->Type() == HOST_SHADER_BITMAP) {
    if (shader->firstChild) *tree = true;
    return HostContainerGetPath(&shader->data, HOST_BITMAPSHADER_FILE);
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

// Every pixel, 8 bits RGBA, rows from the top; false when the image cannot be read, with
// *why saying what is wrong with it.
bool Pixels(const std::string& native, const std::vector<unsigned char>& file, std::vector<uint8_t>* rgba, int* width,
            int* height, std::string* why) {
  if (file.size() >= 4 && (std::memcmp(file.data(), "II*\0", 4) == 0 || std::memcmp(file.data(), "MM\0*", 4) == 0)) {
    HostBitmap bitmap;
    if (!HostBitmapInitFromBytes(&bitmap, file, native)) {
      *why = "it is no TIFF image that can be read";
      return false;
    }
    *width = bitmap.width, *height = bitmap.height;
    *rgba = std::move(bitmap.pixels);
    return true;
  }
  int channels = 0;
  // The size its header gives is held to the limit before a pixel is made.
  if (stbi_info_from_memory(file.data(), static_cast<int>(file.size()), width, height, &channels) &&
      (*width <= 0 || *height <= 0 || int64_t(*width) * *height > HOST_BITMAP_MAX_PIXELS)) {
    *why = "it has more pixels than an image may have";
    return false;
  }
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(file.data(), static_cast<int>(file.size()), width, height, &channels, 4), stbi_image_free);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    *why = std::string("it does not decode as an image (") + (reason ? reason : "unknown") + ")";
    return false;
  }
  if (*width <= 0 || *height <= 0 || int64_t(*width) * *height > HOST_BITMAP_MAX_PIXELS) {
    *why = "it has more pixels than an image may have";
    return false;
  }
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
// folders (GltfImageFolders.h) and read in the same step: no file can take its place
// between a look and the read. *outside: it lies elsewhere, nothing read (*unknownFolder
// as ImageFolders::Open says it); *why: why a file in them cannot be opened.
bool ReadImage(Build& b, const std::string& native, std::vector<unsigned char>* file, bool* outside,
               std::string* unknownFolder, std::string* why) {
  if (!b.imageFolders) b.imageFolders = std::make_unique<ImageFolders>(b.doc, b.imagesFrom);
  struct stat st {};
  const int fd = b.imageFolders->Open(native, &st, outside, unknownFolder, why);
  if (fd < 0) return false;
  const bool read = ReadWhole(fd, st, file);
  ::close(fd);
  return read;
}

// The image as PNG or JPEG bytes, and its MIME type; false when it cannot be read, with
// *outside set when it lies outside the document's folders, or *why when it cannot be
// opened or what was read is no image that decodes.
bool ImageBytes(Build& b, const std::string& native, const ImageUse& use, std::vector<unsigned char>* out,
                std::string* mime, bool* outside, std::string* unknownFolder, std::string* why) {
  std::vector<unsigned char> file;
  if (!ReadImage(b, native, &file, outside, unknownFolder, why)) return false;
  auto begins = [&](const char* magic, size_t n) {
    return file.size() >= n && std::memcmp(file.data(), magic, n) == 0;
  };
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // A PNG or JPEG goes in as it is, but only one that decodes whole: a damaged one would
  // stop the page that draws the GLB.
  if (!Pixels(native, file, &rgba, &width, &height, why)) return false;
  if (!use.heights && (begins("\x89PNG\r\n\x1a\n", 8) || begins("\xFF\xD8\xFF", 3))) {
    *mime = begins("\xFF", 1) ? "image/jpeg" : "image/png";
    *out = std::move(file);
    return true;
  }
  file = {};
  if (use.heights) rgba = NormalMap(rgba, width, height, use.strength);
  out->clear();
  if (!stbi_write_png_to_func(AppendBytes, out, width, height, 4, rgba.data(), width * 4)) return false;
  *mime = "image/png";
  return true;
}

}  // namespace

int TextureOf(Build& b, const HostPath& path, const std::string& material, const ImageUse& use) {
  const std::string native = HostNativePath(path);
  if (native.empty()) return -1;
  const std::string key = use.heights ? native + "\n" + std::to_string(use.strength) : native;
  if (auto it = b.images.find(key); it != b.images.end()) return it->second;
  int& texture = b.images[key];
  texture = -1;
  std::vector<unsigned char> bytes;
  std::string mime;
  bool outside = false;
  std::string unknownFolder, why;
  if (!ImageBytes(b, native, use, &bytes, &mime, &outside, &unknownFolder, &why)) {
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
      b.lines.push_back("Warning: GLB: the texture " + named + " cannot be read: " + (why.empty() ? "" : why + "; ") +
                        (use.heights ? "it is saved without its bump" : "its base colour alone is saved"));
    }
    return texture;
  }
  Image image;
  const size_t slash = native.find_last_of('/');
  // A file name is bytes; glTF's names are UTF-8 (what is not decodes as U+FFFD).
  image.name =
      NameText(HostStringFromCString(native.substr(slash == std::string::npos ? 0 : slash + 1).c_str(), HOST_ENC_UTF8));
  if (use.heights) image.name += " (bump)";
  image.mimeType = mime;
  image.bufferView = b.model.AddView(bytes.size(), 0);
  b.model.pieces.push_back({b.model.bufferViews.back().byteOffset, std::move(bytes)});
  b.model.images.push_back(std::move(image));
  b.model.textures.push_back(static_cast<int>(b.model.images.size()) - 1);
  texture = static_cast<int>(b.model.textures.size()) - 1;
  return texture;
}

namespace {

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
  const double strength = Clamp01(HostContainerGetFloat(&data, HOST_MATERIAL_COLOR_MIXSTRENGTH, 1.0));
  switch (HostContainerGetInt(&data, HOST_MATERIAL_COLOR_MIXMODE, HOST_COLOR_MIX_NORMAL)) {
    case HOST_COLOR_MIX_NORMAL: return Mix(colour, white, strength);
    case HOST_COLOR_MIX_MULTIPLY: return Mix(white, colour, strength);
    default: return white;
  }
}

// What a host material becomes, made part by part: each part sets its own of glTF's
// material and says what it had to leave out.
class MaterialMaker {
 public:
  MaterialMaker(Build& b, const HostMaterial& m, bool withImages)
      : b_(b), m_(m), data_(m.data), withImages_(withImages) {
    out_.name = NameText(m.name);
    // The host draws both sides of every polygon.
    out_.doubleSided = true;
  }

  Material Make() {
    HostVector base = BaseColour();
    const double alpha = Glass(&base);
    const std::vector<double> linear = Linear(base);
    out_.baseColorFactor = {linear[0], linear[1], linear[2], alpha};
    out_.blend = alpha < 1.0;
    Emission();
    Roughness();
    NormalMap();
    LeftOut();
    return std::move(out_);
  }

 private:
  // The colour channel's colour times its brightness, a display colour (the plug-in's
  // own materials keep their colour in the channel's settings), and its image; what the
  // image is drawn with is the colour as the channel mixes it.
  HostVector BaseColour() {
    HostVector colour{0.8, 0.8, 0.8};
    double brightness = 1.0;
    bool mixes = false;  // the colour channel says how it mixes its colour with its image
    const HostContainer* channel = m_.channels.empty() ? nullptr : &m_.channels[0].settings;
    if (HostContainerGetValue(&data_, HOST_MATERIAL_COLOR_COLOR)) {
      colour = HostContainerGetVector(&data_, HOST_MATERIAL_COLOR_COLOR);
      brightness = HostContainerGetFloat(&data_, HOST_MATERIAL_COLOR_BRIGHTNESS, 1.0);
      mixes = true;
    } else if (channel && HostContainerGetValue(channel, HOST_CHANNEL_COLOR)) {
      colour = HostContainerGetVector(channel, HOST_CHANNEL_COLOR);
    }
    if (!Uses(data_, HOST_MATERIAL_USE_COLOR, true)) colour = {0.0, 0.0, 0.0};

    HostPath image = ImageOfShader(HostContainerGetLink(&data_, HOST_MATERIAL_COLOR_SHADER), &tree_);
    if (image.text.empty() && channel) {
      const HostString file = HostContainerGetString(channel, HOST_CHANNEL_FILE, HostString());
      if (file.Length() > 0) image = HostPathJoin(HostContainerGetPath(channel, HOST_CHANNEL_FOLDER), file);
    }
    if (!image.text.empty() && withImages_) {
      const int texture = TextureOf(b_, image, out_.name);
      if (texture >= 0) {
        out_.baseColorTexture = texture;
        colour = mixes ? ImageTint(data_, colour) : HostVector{1.0, 1.0, 1.0};
      }
    }
    return Display(colour, brightness);
  }

  // Transparency as glass: light through it (KHR_materials_transmission) bent by its
  // index (KHR_materials_ior), tinted by its colour; for a reader without those, a blend
  // that still shows the pane. The alpha.
  double Glass(HostVector* base) {
    if (!Uses(data_, HOST_MATERIAL_USE_TRANSPARENCY, false)) return 1.0;
    const HostVector t = Display(HostContainerGetVector(&data_, HOST_MATERIAL_TRANSPARENCY_COLOR),
                                 HostContainerGetFloat(&data_, HOST_MATERIAL_TRANSPARENCY_BRIGHTNESS, 1.0));
    const double amount = (t.x + t.y + t.z) / 3.0;
    if (!(amount > 0.0)) return 1.0;
    const double most = std::max({t.x, t.y, t.z});
    *base = Mix(*base, {t.x / most, t.y / most, t.z / most}, amount);
    double ior = HostContainerGetFloat(&data_, HOST_MATERIAL_TRANSPARENCY_REFRACTION, kGlassIor);
    if (!std::isfinite(ior) || ior < 1.0) ior = kGlassIor;
    out_.transmission = amount;
    out_.ior = ior;
    b_.model.extensions.Use(Extension::kTransmission);
    b_.model.extensions.Use(Extension::kIor);
    return std::max(kLeastGlassAlpha, 1.0 - 0.7 * amount);
  }

  void Emission() {
    if (!Uses(data_, HOST_MATERIAL_USE_LUMINANCE, false)) return;
    const std::vector<double> e =
        Linear(Display(HostContainerGetVector(&data_, HOST_MATERIAL_LUMINANCE_COLOR),
                       HostContainerGetFloat(&data_, HOST_MATERIAL_LUMINANCE_BRIGHTNESS, 1.0)));
    out_.emissiveFactor = {e[0], e[1], e[2]};
  }

  // Reflection: the first layer's roughness; no layer says it is metal.
  void Roughness() {
    out_.metallicFactor = 0.0;
    out_.roughnessFactor = 1.0;
    if (m_.reflectionLayers.empty()) return;
    const HostReflectionLayer& layer = m_.reflectionLayers.front();
    if (const HostValue* v = HostContainerGetValue(&data_, layer.dataId + HOST_REFLECTIONLAYER_ROUGHNESS))
      out_.roughnessFactor = Clamp01(v->GetFloat());
    if (m_.reflectionLayers.size() > 1) leftOut_.push_back("reflection layers past the first");
  }

  // A normal map as it is; a bump's heights made into one.
  void NormalMap() {
    for (auto [use, link] : {std::pair{HOST_MATERIAL_USE_NORMAL, HOST_MATERIAL_NORMAL_SHADER},
                             std::pair{HOST_MATERIAL_USE_BUMP, HOST_MATERIAL_BUMP_SHADER}}) {
      if (!withImages_ || !Uses(data_, use, false) || out_.normalTexture >= 0) continue;
      const HostPath normal = ImageOfShader(HostContainerGetLink(&data_, link), &tree_);
      if (normal.text.empty()) continue;
      ImageUse heights;
      if (use == HOST_MATERIAL_USE_BUMP)
        heights = {true, kBumpSteepness * HostContainerGetFloat(&data_, HOST_MATERIAL_BUMP_STRENGTH, 0.2)};
      const int texture = TextureOf(b_, normal, out_.name, heights);
      if (texture >= 0) out_.normalTexture = texture;
    }
  }

  // What glTF has no place for, in one line a material (its plain twin says nothing).
  void LeftOut() {
    if (tree_) leftOut_.insert(leftOut_.begin(), "shader trees");
    if (HasVariation(m_.firstChild)) leftOut_.push_back("variations");
    for (const auto& c : kLeftOutChannels)
      if (Uses(data_, c.use, false)) leftOut_.push_back(std::string("the ") + c.name + " channel");
    if (leftOut_.empty() || !withImages_) return;
    std::string line = "GLB: the material \"" + out_.name + "\" is saved without its ";
    for (size_t i = 0; i < leftOut_.size(); ++i)
      line += (i == 0 ? "" : i + 1 == leftOut_.size() ? " and " : ", ") + leftOut_[i];
    b_.lines.push_back(std::move(line));
  }

  Build& b_;
  const HostMaterial& m_;
  const HostContainer& data_;
  const bool withImages_;
  Material out_;
  bool tree_ = false;  // a shader tree glTF cannot hold was met
  std::vector<std::string> leftOut_;
};

}  // namespace

int MaterialOf(Build& b, const HostMaterial& m, bool withImages) {
  auto& made = withImages ? b.materials : b.plainMaterials;
  if (auto it = made.find(m.Serial()); it != made.end()) return it->second;
  Material material = MaterialMaker(b, m, withImages).Make();
  b.model.materials.push_back(std::move(material));
  const int index = static_cast<int>(b.model.materials.size()) - 1;
  made[m.Serial()] = index;
  return index;
}

int DefaultMaterial(Build& b) {
  if (b.defaultMaterial >= 0) return b.defaultMaterial;
  Material out;
  out.name = "Default";
  out.doubleSided = true;
  const double grey = LinearFromDisplay(0.8);
  out.baseColorFactor = {grey, grey, grey, 1.0};
  out.metallicFactor = 0.0;
  out.roughnessFactor = 1.0;
  b.model.materials.push_back(std::move(out));
  b.defaultMaterial = static_cast<int>(b.model.materials.size()) - 1;
  return b.defaultMaterial;
}

}  // namespace vxgltf
