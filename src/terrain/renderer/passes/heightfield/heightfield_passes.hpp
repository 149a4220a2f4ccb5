// The two compute passes that derive lighting terms from the height field
// alone, once per frame before the sky and the terrain: horizon-based
// ambient occlusion and sun visibility (self-shadowing towards the sun). Each
// writes an r32float texture at a fraction of the render size, kept between
// frames and recreated only when that size changes; the terrain pass binds
// its sample view (or the scene's 1 x 1 fallback while the pass is off).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/heightfield_dispatch/heightfield_dispatch.hpp"
#include "terrain/params/decoded_settings.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/base/scene_types.hpp"
#include "terrain/renderer/state/heightfield_target.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// ---- Arithmetic ------------------------------------------------------------

// The passes' sizes and workgroups, under the names the renderer uses.
using heightfield_dispatch::heightfield_pass_size;
using heightfield_dispatch::heightfield_workgroups;
using heightfield_dispatch::HeightfieldPassSize;
using heightfield_dispatch::sun_visibility_hard_mode;

// The texture-independent inputs both passes share.
struct HeightfieldInputs {
    float terrain_span = 1.0f;
    float z_scale = 1.0f;
    std::uint32_t height_width = 1;
    std::uint32_t height_height = 1;
    float height_min = 0.0f;
};

HeightAoParams height_ao_params(const terrain::params::HeightAoSettingsNative& settings, const HeightfieldInputs& in,
                                std::array<std::uint32_t, 2> output_size);
// The kernel marches towards the sun in the terrain's own frame (x along the
// height field's u, y along v, z up), so the sun direction is written as the
// unit vector towards the sun, as decoded.
SunVisibilityParams sun_visibility_params(const terrain::params::SunVisibilitySettingsNative& settings,
                                          const HeightfieldInputs& in, std::array<std::uint32_t, 2> output_size,
                                          const foundation::math::Vec3& sun_direction);

// "Recreating height AO texture: 0x0 -> 960x540 (scale=0.50 of 1920x1080)"
// (prefix "Recreating sun visibility texture: " for the other pass).
std::string heightfield_recreate_text(std::string_view prefix, std::array<std::uint32_t, 2> from,
                                      std::array<std::uint32_t, 2> to, float scale, std::uint32_t base_width,
                                      std::uint32_t base_height);

// ---- GPU -----------------------------------------------------------------

// Records the height AO pass into `encoder`: true when recorded, false when
// height AO is disabled (an existing texture stays as it was). `base_width`
// and `base_height` are the frame's render size; `heights` the uploaded
// height texture (r32float) of height_width x height_height texels;
// `height_pages`, when given, the streamed heights the pass marches over
// wherever a tile is resident.
Result<bool> compute_height_ao_pass(TerrainScene& scene, HeightfieldPassTarget& target,
                                    const gpu::CommandEncoder& encoder, const gpu::TextureView& heights,
                                    std::uint32_t base_width, std::uint32_t base_height, float terrain_span,
                                    float z_scale, std::uint32_t height_width, std::uint32_t height_height,
                                    const terrain::params::DecodedTerrainSettings& decoded,
                                    const HeightPagingBinding* height_pages = nullptr);

// The same for sun visibility.
Result<bool> compute_sun_visibility_pass(TerrainScene& scene, HeightfieldPassTarget& target,
                                         const gpu::CommandEncoder& encoder, const gpu::TextureView& heights,
                                         std::uint32_t base_width, std::uint32_t base_height, float terrain_span,
                                         float z_scale, std::uint32_t height_width, std::uint32_t height_height,
                                         const terrain::params::DecodedTerrainSettings& decoded,
                                         const HeightPagingBinding* height_pages = nullptr);

}  // namespace qv::terrain::renderer
