// The Earth drawn behind planetary terrain: a full-screen pass inside the
// forward pass, after the sky and before the terrain, that ray-casts a sphere
// of the globe's radius in the camera-relative render frame. The scene holds
// its resources (GlobeResources); a caller may replace the flat colour by an
// equirectangular Earth texture.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/params/terrain_camera.hpp"

namespace qv::terrain::height_streaming {
class HeightVtFamilyRuntime;
}

namespace qv::terrain::params {
struct TerrainParams;
}

namespace qv::terrain::renderer {

class TerrainScene;
struct RenderTargets;

// Checks the texture's shape against the device, then replaces the scene's
// Earth texture and bind group; on an error nothing changes.
Result<void> set_ridev_earth_texture(TerrainScene& scene, std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba);

// Records the background when the frame draws a clipmap over globe height
// streaming (and RIDEV_DISABLE_GLOBE_BG is unset); true when it drew, so
// that the terrain keeps the colour.
Result<bool> render_ridev_globe_background(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                           const RenderTargets& targets, const terrain::params::TerrainParams& params,
                                           const terrain::params::TerrainCamera& camera,
                                           const terrain::height_streaming::HeightVtFamilyRuntime* streaming, bool sky_behind);

}  // namespace qv::terrain::renderer
