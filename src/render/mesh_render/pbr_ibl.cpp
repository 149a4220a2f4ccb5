#include "render/mesh_render/pbr_ibl.hpp"

#include <cmath>

#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"

namespace qv::render::mesh_render {
namespace {

// The name the uniform environments are cached under. It is no file: the
// cache key adds the colour's own samples, so each colour has its own maps.
constexpr std::string_view kUniformEnvironmentName = "<pbr-uniform-environment>";

}  // namespace

Result<PbrIblResources> create_ibl_resources(const gpu::Device& device, const gpu::Queue& queue,
                                             const std::array<float, 3>& color) {
    for (const float c : color)
        if (!std::isfinite(c) || c < 0.0f)
            return unexpected(Error::render("PBR environment must be a finite nonnegative RGB image"));

    auto created = render::ibl::IBLRenderer::create(device, render::ibl::IBLQuality::Medium);
    QV_TRY(created);
    auto renderer = std::make_shared<render::ibl::IBLRenderer>(std::move(*created));
    // Every pipeline starts from the same white environment and callers set
    // the same few colours again and again: the maps come from the per-user
    // cache after their first computation, in this process or a later one.
    render::lighting::configure_default_cache(*renderer, std::string(kUniformEnvironmentName));
    if (auto loaded = renderer->load_environment_map(device, queue, color, 1, 1); !loaded)
        return unexpected(std::move(loaded).error());
    if (auto ready = renderer->initialize(device, queue); !ready) return unexpected(std::move(ready).error());
    const auto* irradiance = renderer->irradiance_map();
    const auto* specular = renderer->specular_map();
    const auto* brdf = renderer->brdf_lut();
    if (irradiance == nullptr || specular == nullptr || brdf == nullptr)
        return unexpected(Error::render("IBL precomputation produced incomplete maps"));

    PbrIblResources resources;
    auto irradiance_view = gpu::create_view(irradiance->texture(), gpu::view_cube("pbr_ibl_irradiance_view"));
    QV_TRY(irradiance_view);
    auto specular_view = gpu::create_view(specular->texture(), gpu::view_cube("pbr_ibl_specular_view"));
    QV_TRY(specular_view);
    gpu::SamplerSpec sampler = gpu::clamped_sampler("pbr_ibl_sampler", WGPUFilterMode_Linear);
    sampler.lod_min = 0.0f;
    sampler.lod_max = 32.0f;
    auto made_sampler = gpu::create_sampler(device, sampler);
    QV_TRY(made_sampler);
    resources.irradiance_view = std::move(*irradiance_view);
    resources.specular_view = std::move(*specular_view);
    resources.brdf_view = gpu::whole_view(brdf->texture());
    resources.sampler = std::move(*made_sampler);
    resources.renderer = std::move(renderer);
    resources.color = color;
    return resources;
}

}  // namespace qv::render::mesh_render
