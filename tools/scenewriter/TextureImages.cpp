#include "TextureImages.h"

#include <algorithm>
#include <cassert>
#include <array>
#include <iterator>
#include <cmath>
#include <cstddef>

namespace scenewriter {

namespace {

constexpr int kWidth = kTextureImageWidth, kHeight = kTextureImageHeight;
constexpr int kPaletteSize = 256;

struct Rgb {
  double r, g, b;
  Rgb operator*(double f) const { return {r * f, g * f, b * f}; }
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// splitmix64's finaliser: the same well-mixed numbers on every platform.
uint64_t Scramble(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A number in [0, 1) fixed by the seed and two indices.
double Hash(uint64_t seed, int64_t i, int64_t j) {
  return double(Scramble(Scramble(seed ^ (uint64_t(i) << 32)) ^ uint64_t(j)) >> 11) * 0x1.0p-53;
}

int Wrap(int64_t i, int n) { return int(((i % n) + n) % n); }

double Smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise in [0, 1) on a lattice of cellsX × cellsY cells over the whole image, so it
// repeats with the image.
double Noise(uint64_t seed, double x, double y, int cellsX, int cellsY) {
  const double u = x * cellsX / kWidth, v = y * cellsY / kHeight;
  const double fu = std::floor(u), fv = std::floor(v);
  const int64_t i = int64_t(fu), j = int64_t(fv);
  auto at = [&](int64_t a, int64_t b) { return Hash(seed, Wrap(a, cellsX), Wrap(b, cellsY)); };
  const double s = Smooth(u - fu), t = Smooth(v - fv);
  const double top = at(i, j) + (at(i + 1, j) - at(i, j)) * s;
  const double bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * s;
  return top + (bottom - top) * t;
}

// Three octaves of value noise, from cellsX × cellsY up, in [0, 1).
double Fractal(uint64_t seed, double x, double y, int cellsX, int cellsY) {
  double sum = 0, weight = 1, total = 0;
  for (int octave = 0; octave < 3; ++octave, weight /= 2, cellsX *= 2, cellsY *= 2) {
    sum += weight * Noise(seed + uint64_t(octave), x, y, cellsX, cellsY);
    total += weight;
  }
  return sum / total;
}

uint8_t Index(double value, int first, int count) {
  return uint8_t(first + std::clamp<long>(std::lround(value * (count - 1)), 0, count - 1));
}

// An image `width` texels wide drawn from the full one: its texel (x, y) is the full
// drawing's texel (x, y) times `step`. The step divides the full size, so the small image
// repeats as the full one does.
struct Sampling {
  explicit Sampling(int32_t width) : width(width), height(width / 2), step(kWidth / width) {
    assert(IsTextureImageWidth(width));
  }
  int width, height, step;
};

// An 8-bit palette BMP `width` × `height`; `pixels` are palette indices, rows from the top.
std::vector<uint8_t> PaletteBitmap(const std::array<Rgb, kPaletteSize>& palette, const std::vector<uint8_t>& pixels,
                                   int width, int height) {
  assert(width % 4 == 0);   // rows of 8-bit pixels need no padding
  assert(pixels.size() == std::size_t(width) * std::size_t(height));
  constexpr uint32_t kHeaders = 14 + 40, kPaletteBytes = 4 * kPaletteSize;
  const uint32_t pixelBytes = uint32_t(width) * uint32_t(height);
  std::vector<uint8_t> out;
  out.reserve(kHeaders + kPaletteBytes + pixelBytes);
  auto u16 = [&](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  auto channel = [](double c) { return uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
  out.push_back('B');
  out.push_back('M');
  u32(kHeaders + kPaletteBytes + pixelBytes);
  u32(0);
  u32(kHeaders + kPaletteBytes);
  u32(40);
  u32(uint32_t(width));
  u32(uint32_t(height));
  u16(1);                  // planes
  u16(8);                  // bits per pixel
  u32(0);                  // uncompressed
  u32(pixelBytes);
  u32(4252);               // 108 dots per inch
  u32(4252);
  u32(kPaletteSize);
  u32(0);
  for (const Rgb& c : palette) {
    out.push_back(channel(c.b));
    out.push_back(channel(c.g));
    out.push_back(channel(c.r));
    out.push_back(0);
  }
  for (int y = height - 1; y >= 0; --y)
    out.insert(out.end(), pixels.begin() + std::ptrdiff_t(y) * width, pixels.begin() + std::ptrdiff_t(y + 1) * width);
  return out;
}

}  // namespace

std::vector<uint8_t> BrickImage(int32_t width) {
  const Sampling size(width);
  constexpr uint64_t kSeed = 0xB51C4;
  constexpr int kCourses = 8, kBricks = 5;
  constexpr double kCourse = double(kHeight) / kCourses, kBrick = double(kWidth) / kBricks;
  // 10 mm, widened to a texel of a smaller image (up to half a course, where a course is
  // a texel high and only the head joints can show).
  const double joint = std::min(std::max(4.0, double(size.step)), kCourse / 2);
  // A worn edge narrower than a texel is not drawn.
  const bool arrises = size.step < 3;
  // Tints from a dark, purplish brick to a pale orange one, around the material's colour.
  constexpr Rgb kTints[] = {{0.62, 0.29, 0.21}, {0.55, 0.24, 0.18}, {0.68, 0.33, 0.22}, {0.50, 0.22, 0.18},
                            {0.66, 0.37, 0.25}, {0.58, 0.27, 0.23}, {0.71, 0.39, 0.26}, {0.47, 0.23, 0.19}};
  constexpr int kTintCount = int(std::size(kTints)), kShades = 24;
  constexpr int kMortarFirst = kTintCount * kShades, kMortarShades = kPaletteSize - kMortarFirst;
  constexpr Rgb kMortar = {0.70, 0.68, 0.64};
  // The shades reach to 0.75 and 1.25 of a tint; the mortar's lie on the bricks' pale side
  // of grey but darker than the brick faces' light.
  std::array<Rgb, kPaletteSize> palette{};
  for (int t = 0; t < kTintCount; ++t)
    for (int s = 0; s < kShades; ++s) palette[t * kShades + s] = kTints[t] * (0.75 + 0.5 * s / (kShades - 1));
  for (int m = 0; m < kMortarShades; ++m) palette[kMortarFirst + m] = kMortar * (0.78 + 0.3 * m / (kMortarShades - 1));

  std::vector<uint8_t> pixels(std::size_t(size.width) * std::size_t(size.height));
  for (int row = 0; row < size.height; ++row) {
    const int y = row * size.step;
    const int course = int(y / kCourse);
    const double inCourse = y - course * kCourse;
    const double shift = course % 2 ? kBrick / 2 : 0;   // running bond
    for (int column = 0; column < size.width; ++column) {
      const int x = column * size.step;
      const double along = x + kWidth - shift;   // positive, and the same brick on both sides of the seam
      const int64_t k = int64_t(std::floor(along / kBrick));
      const double inBrick = along - k * kBrick;
      uint8_t& pixel = pixels[std::size_t(row) * std::size_t(size.width) + std::size_t(column)];
      if (inCourse >= kCourse - joint || inBrick >= kBrick - joint) {
        const double grain = 0.5 + 0.6 * (Noise(kSeed + 10, x, y, 64, 32) - 0.5) + 0.5 * (Hash(kSeed + 11, x, y) - 0.5);
        pixel = Index(grain, kMortarFirst, kMortarShades);
        continue;
      }
      const int64_t brick = int64_t(course) * kBricks + Wrap(k, kBricks);
      const int tint = int(Hash(kSeed, brick, 0) * kTintCount);
      const double shade = 0.24 * (Hash(kSeed, brick, 1) - 0.5);
      // Texels nearer than 3 to a joint fall off a little, as a brick's worn arris does.
      const double edge = std::min({inBrick, kBrick - joint - inBrick, inCourse, kCourse - joint - inCourse});
      const double arris = arrises && edge < 3 ? -0.07 * (3 - edge) : 0;
      const double cloud = Fractal(kSeed + 20, x, y, 16, 8) - 0.5;
      const double speckle = Hash(kSeed + 30, x, y) - 0.5;
      pixel = Index(0.5 + shade + 0.35 * cloud + 0.16 * speckle + arris, tint * kShades, kShades);
    }
  }
  return PaletteBitmap(palette, pixels, size.width, size.height);
}

std::vector<uint8_t> OakImage(int32_t width) {
  const Sampling size(width);
  constexpr uint64_t kSeed = 0x0A4;
  constexpr int kRings = 18;   // across the image's height, so they meet at the seam
  constexpr double kRing = double(kHeight) / kRings;
  constexpr int kPore = 8;      // a pore's length along the grain; divides the width
  constexpr Rgb kLateWood = {0.40, 0.26, 0.14}, kEarlyWood = {0.88, 0.70, 0.47};
  std::array<Rgb, kPaletteSize> palette{};
  for (int i = 0; i < kPaletteSize; ++i) palette[i] = Mix(kLateWood, kEarlyWood, double(i) / (kPaletteSize - 1));

  std::vector<uint8_t> pixels(std::size_t(size.width) * std::size_t(size.height));
  for (int row = 0; row < size.height; ++row) {
    const int y = row * size.step;
    const int poreShift = int(Hash(kSeed + 40, y, 0) * kPore);
    for (int column = 0; column < size.width; ++column) {
      const int x = column * size.step;
      // The rings wander gently across the grain, and some grew wider than others.
      const double wander = kRing * (0.9 * (Fractal(kSeed, x, y, 2, 3) - 0.5) + 0.3 * (Noise(kSeed + 5, x, y, 6, 4) - 0.5));
      const double ring = (y + wander) / kRing;
      const double phase = ring - std::floor(ring);
      const double late = Smooth(std::clamp((phase - 0.5) / 0.3, 0.0, 1.0)) *
                          (1 - Smooth(std::clamp((phase - 0.8) / 0.18, 0.0, 1.0)));
      // Streaks: noise drawn out along the grain, fine across it; and broad changes of tone.
      const double streak = Noise(kSeed + 20, x, y + wander, 6, 96) - 0.5;
      const double tone = Noise(kSeed + 30, x, y, 3, 6) - 0.5;
      const int64_t pore = Wrap((x + poreShift) / kPore, kWidth / kPore);
      const bool inPore = late < 0.2 && Hash(kSeed + 50, pore, y) < 0.04;
      const double speckle = Hash(kSeed + 60, x, y) - 0.5;
      const double value =
          0.72 - 0.36 * late + 0.18 * streak + 0.14 * tone + 0.05 * speckle - (inPore ? 0.18 : 0);
      pixels[std::size_t(row) * std::size_t(size.width) + std::size_t(column)] = Index(value, 0, kPaletteSize);
    }
  }
  return PaletteBitmap(palette, pixels, size.width, size.height);
}

}  // namespace scenewriter
