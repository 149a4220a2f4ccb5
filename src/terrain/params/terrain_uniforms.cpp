#include "terrain/params/terrain_uniforms.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/params/terrain_camera.hpp"

namespace qv::terrain::params {

TerrainUniforms build_uniforms_with_matrices(const CoreSettings& settings, const LightSettingsNative& light,
                                             const render::camera::Mat4& view, const render::camera::Mat4& proj) {
    const bool mesh = terrain::frame_compiler::is_mesh_camera_mode(settings.camera_mode);
    const auto clipmap = terrain::frame_compiler::clipmap_camera_config(settings.camera_mode);
    const bool gridded = mesh || clipmap.has_value();
    const float spacing = gridded ? std::max(settings.terrain_span, 0.001f) : 1.0f;

    TerrainUniforms block{};
    std::copy(view.m.begin(), view.m.end(), block.begin());
    std::copy(proj.m.begin(), proj.m.end(), block.begin() + 16);
    block[32] = light.direction[0];
    block[33] = light.direction[1];
    block[34] = light.direction[2];
    block[35] = light.intensity;
    block[36] = spacing;
    block[37] = spacing;
    block[38] = settings.z_scale;
    block[39] = settings.render_scale;
    block[40] = gridded ? 1.0f : 0.0f;
    block[41] = clipmap ? static_cast<float>(clipmap->ring_resolution) : kDefaultTerrainGridSize;
    block[42] = settings.clip[0];
    block[43] = settings.clip[1];
    return block;
}

TerrainUniforms build_uniforms(const CoreSettings& settings, const LightSettingsNative& light,
                               std::optional<float> overview_blend) {
    const TerrainCamera camera = build_camera_matrices(settings);
    TerrainUniforms block = build_uniforms_with_matrices(settings, light, camera.view, camera.proj);
    if (overview_blend) block[39] = -(1.0f + std::clamp(*overview_blend, 0.0f, 1.0f));
    return block;
}

Result<std::array<std::uint8_t, 1024>> height_curve_table_bytes(std::span<const float> values) {
    if (values.size() != kHeightCurveLutSize)
        return unexpected(Error::invalid_argument("height_curve_lut must have length 256"));
    static_assert(std::endian::native == std::endian::little, "the table is uploaded as little-endian floats");
    std::array<std::uint8_t, 1024> bytes{};
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

}  // namespace qv::terrain::params
