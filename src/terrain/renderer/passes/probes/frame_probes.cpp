#include "terrain/renderer/passes/probes/frame_probes.hpp"

#include <algorithm>
#include <vector>

#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/renderer/passes/probes/probe_frame.hpp"

namespace qv::terrain::renderer {

float probe_terrain_span(const terrain::params::TerrainParams& params) noexcept {
    const bool projected = terrain::frame_compiler::is_mesh_camera_mode(params.camera_mode) ||
                           terrain::frame_compiler::is_clipmap_camera_mode(params.camera_mode);
    return projected ? std::max(params.terrain_span, 0.001f) : 1.0f;
}

terrain::probes::SurfaceShading frame_surface_shading(const render::material::MaterialSet& material_set,
                                                     const terrain::params::TerrainParams& params) {
    std::vector<foundation::math::Vec3> albedos;
    for (const render::material::PbrMaterial& material : material_set.materials()) {
        if (albedos.size() == 4) break;
        albedos.push_back({material.base_color[0], material.base_color[1], material.base_color[2]});
    }
    return terrain::probes::surface_shading(albedos, params.decoded.materials, params.albedo_mode,
                                           params.colormap_strength, std::nullopt, params.decoded.light);
}

terrain::probes::ReflectionEnvironment frame_reflection_environment(const render::lighting::IBL* environment) {
    terrain::probes::ReflectionEnvironment out;
    if (environment == nullptr) return out;
    out.source_path = environment->path;
    out.intensity = environment->intensity;
    out.rotation_deg = environment->rotation_deg;
    if (const auto& image = environment->hdr_image)
        out.image = terrain::probes::EnvironmentImage{.rgb = image->data, .width = image->width, .height = image->height};
    return out;
}

Result<void> prepare_frame_probes(TerrainScene& scene, const FrameProbeInputs& in) {
    if (in.material_set == nullptr || in.params == nullptr)
        return unexpected(Error::invalid_argument("the probe step needs the frame's material set and settings"));
    const terrain::params::TerrainParams& params = *in.params;
    const float span = probe_terrain_span(params);
    const terrain::probes::HeightGrid heights{.samples = in.heights, .width = in.width, .height = in.height};
    QV_TRY(prepare_probes(scene, params.decoded.probes, heights, span, params.z_scale, in.heightmap_identity));
    return prepare_reflection_probes(scene, params.decoded.reflection_probes, frame_surface_shading(*in.material_set, params),
                                     frame_reflection_environment(in.environment), heights, span, params.z_scale,
                                     in.heightmap_identity);
}

}  // namespace qv::terrain::renderer
