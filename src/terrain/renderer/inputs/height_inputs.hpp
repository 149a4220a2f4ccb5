// The frame's height and water inputs: the heightmap as an r32float texture
// with its 64-bit identity, the coarse horizon ambient occlusion computed on
// the CPU (kept on the scene by the heights' content digest, so re-rendering
// the same heightmap never recomputes it), and the water mask quantised to
// bytes or, for physical water optics, a per-texel water surface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "terrain/frame_values/float_grid.hpp"
#include "terrain/frame_values/height_paging.hpp"
#include "terrain/frame_values/heightmap_limits.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

using frame_values::FloatGrid;
using frame_values::check_heightmap_fits_device;
using frame_values::frame_height_pages;

struct UploadedHeightInputs {
    std::vector<float> heights;  // row-major, rows x columns
    SharedTexture heightmap;     // "terrain.heightmap"
    gpu::TextureView heightmap_view;
    std::uint64_t identity = 0;
    // What the heights hold: the identity, or, when the caller names a data
    // revision (which the identity then stands for), a hash of the values
    // themselves. What the renderer keeps on the device between frames
    // (coarse AO, the shadow casters' depth) keys on this: heights edited
    // in place under the same revision are drawn anew, so must be they.
    std::uint64_t content_digest = 0;
    SharedTexture water;  // "terrain.water_mask" or "terrain.water_surface"
    std::optional<gpu::TextureView> water_view;
    std::uint32_t width = 0;   // columns
    std::uint32_t height = 0;  // rows
    float water_max = 0.0f;
};

// The vertex count of the terrain drawn without an index list: n x n x 6
// with n = max(ring resolution, 4) - 1 for clipmap modes (63 when the mode
// cannot be read), 1566726 for mesh modes (a 512 x 512 grid), 3 otherwise
// (one triangle over the image).
std::uint32_t terrain_vertex_count(std::string_view camera_mode);

// SipHash-1-3 of the column and row counts (u32 each), then either the
// revision (u64) or every height's bit pattern, all little-endian.
std::uint64_t height_identity(std::span<const float> heights, std::uint32_t columns, std::uint32_t rows,
                              std::optional<std::uint64_t> revision);

// The horizon occlusion of every texel from its 17 x 17 neighbourhood:
// 1 where nothing rises around it, down to 0.1 at the bottom of a deep pit.
std::vector<float> coarse_horizon_ao(std::span<const float> heights, std::uint32_t columns, std::uint32_t rows);

// Mask values clamped to [0, 1] as bytes (truncated; NaN gives 0), with the
// water pixel count and whether any value lies strictly inside (0.01, 0.99).
struct QuantisedWaterMask {
    std::vector<std::uint8_t> bytes;
    std::uint64_t water_pixels = 0;
    bool distance_encoded = false;
    std::uint8_t max_byte = 0;
};
QuantisedWaterMask quantise_water_mask(std::span<const float> mask);

// The physical water surface: (mask, packed normal x, packed normal y,
// surface height) per texel, or the refusal of a surface whose normal loses
// its positive Z.
Result<std::vector<float>> physical_water_surface(const QuantisedWaterMask& mask, std::uint32_t columns,
                                                  std::uint32_t rows, const terrain::params::WaterOpticsSettingsNative& optics,
                                                  float z_scale, float terrain_span);

// Whether the frame computes the coarse AO: a positive AO weight, or the
// height-AO colour debug mode (28).
bool wants_coarse_ao(const terrain::params::TerrainParams& params);


// Whether the mask has the heightmap's shape; when not, logs the warning
// (target "terrain.water") of a frame that draws without it.
bool water_mask_fits_heightmap(const FloatGrid& heightmap, const FloatGrid& water_mask);

// What upload_height_inputs refuses before it uploads anything: a physical
// water mask that needs a mesh camera, is out of [0, 1] or does not match
// the heights, an empty heightmap, a heightmap or mask whose values do not
// fill its shape, and physical surface grids of another shape. A non-physical mask of another
// shape is no error (the frame leaves it out). Touches no GPU.
Result<void> check_height_inputs(const FloatGrid& heightmap, const std::optional<FloatGrid>& water_mask,
                                 const terrain::params::TerrainParams& params);

// Validates (check_height_inputs) and uploads the frame's heights and water. The coarse AO on the
// scene is replaced (or reused for the same heights) when wanted, released
// when not, and untouched when the call fails before it.
Result<UploadedHeightInputs> upload_height_inputs(TerrainScene& scene, const FloatGrid& heightmap,
                                                  const std::optional<FloatGrid>& water_mask,
                                                  const terrain::params::TerrainParams& params);

}  // namespace qv::terrain::renderer
