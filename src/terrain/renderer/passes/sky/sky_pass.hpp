// The sky behind the terrain: once per frame, before the terrain, a compute
// pass renders the selected sky model into an HDR texture of the frame's
// size. The analytic models (Preetham, Hosek-Wilkie with CPU coefficients,
// the approximate fit) run in the sky kernel; VODUZA reads the atmosphere
// tables of the settings' table handle, uploaded once per table set into the
// scene's table cache.
#pragma once

#include <cstdint>
#include <optional>

#include "render/camera/mat4.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/params/decoded_settings.hpp"
#include "terrain/renderer/state/atmosphere_luts.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

struct RenderedSky {
    SharedTexture texture;  // "terrain.sky.output", rgba16float
    gpu::TextureView view;
    // VODUZA only: "terrain.voduza.accumulated_scattering.material-view", for
    // the atmosphere group of the terrain pass.
    std::optional<gpu::TextureView> scattering_view;
    bool voduza = false;
};

// Records the sky pass into `encoder`. Nothing (and no pass, buffer or
// texture) when the sky is disabled or the output is empty. VODUZA without a
// table handle is refused with "VODUZA TerrainRenderer has no typed LUT
// handle; refusing to render with an implicit or legacy atmosphere".
Result<std::optional<RenderedSky>> render_sky_texture(TerrainScene& scene, VoduzaLutCache& luts,
                                                      const gpu::CommandEncoder& encoder,
                                                      const terrain::params::DecodedTerrainSettings& decoded,
                                                      const render::camera::Mat4& view, const render::camera::Mat4& projection,
                                                      const foundation::math::Vec3& eye, std::uint32_t width,
                                                      std::uint32_t height);

}  // namespace qv::terrain::renderer
