// The images a generated building embeds for its textured materials.
//
// Both are 8-bit palette BMPs (uncompressed, rows bottom-up, no row padding), which every
// image reader takes, twice as wide as high for the materials' tile of 1.2 m × 0.6 m, so
// a texel is square on the wall: at the full 512 × 256 texels about 2.3 mm. A smaller
// image (a power of two wide, down to 8 texels, for small scenes) is the same drawing
// sampled at the corner of each of its texels, its mortar joints widened to a texel where
// they would be thinner and its bricks' worn edges left out. They are drawn in code from
// fixed seeds: the same bytes on every platform and in every run, whatever the
// building's seed. Both repeat seamlessly in both directions, as a tiled texture must.
#pragma once

#include <cstdint>
#include <vector>

namespace scenewriter {

inline constexpr int32_t kTextureImageWidth = 512;   // the full drawing, and the default
inline constexpr int32_t kTextureImageHeight = 256;
inline constexpr int32_t kSmallestTextureImageWidth = 8;

// Whether an image can be drawn `width` texels wide: a power of two from the smallest
// width to the full one.
constexpr bool IsTextureImageWidth(int64_t width) {
  return width >= kSmallestTextureImageWidth && width <= kTextureImageWidth && (width & (width - 1)) == 0;
}

// Both take the image's width (IsTextureImageWidth); its height is half of it.

// Brick in running bond: eight courses of five bricks (230 × 65 mm with 10 mm joints),
// every other course shifted by half a brick; each brick of its own tint and shading,
// speckled, darker towards its edges, set in pale grey mortar (lighter than the bricks:
// read as heights, the image raises the joints unless its bump is turned over).
std::vector<uint8_t> BrickImage(int32_t width);

// Oak grain along the image's width: wavy growth rings, pale early wood and darker late
// wood, with fine pores drawn out along the grain.
std::vector<uint8_t> OakImage(int32_t width);

}  // namespace scenewriter
