// The viewer's lighting state reaching the GPU, the terrain and the
// reflections: the lit uniforms, the sun set by hand or followed from the
// published sky observation, the environment loaded from an HDR file and
// the lit pass's cached bind group.
#include <cmath>

#include "formats/files/hdr_reader.hpp"
#include "geo/astro/night_instances.hpp"
#include "geo/astro/observation_slot.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

LightingState& Viewer::lighting() { return lighting_manager_->state(); }

const LightingState& Viewer::lighting() const { return lighting_manager_->state(); }

const gpu::Device& LightingManager::device() const { return viewer_.device(); }

const gpu::Queue& LightingManager::queue() const { return viewer_.queue(); }

void LightingManager::update_lit_uniform() {
    if (!lit_) return;
    const foundation::math::Mat4 view = viewer_.frame_view_matrix();
    gpu::write_value(queue(), lit_->uniform.buffer(), lit_params_for(lighting_, view));
    gpu::write_value(queue(), lit_->view_rotation.buffer(), lit_view_rotation_for(view));
}

void LightingManager::apply_manual_sun(float azimuth_deg, float elevation_deg, float intensity) {
    const foundation::math::Vec3 d = manual_sun_direction(azimuth_deg, elevation_deg);
    lighting_.lit_sun_dir = d;
    lighting_.sky_sun_dir = d;
    // max(NaN, 0) is 0 here, as the light must never be NaN.
    lighting_.lit_sun_intensity = intensity > 0.0f ? intensity : 0.0f;
    lighting_.lit_light_scale = 1.0f;
    lighting_.sun_from_observation = false;
    lighting_.night_instance_count = 0;
    update_lit_uniform();
    sync_terrain_sun_to_lit();
}

void LightingManager::sync_terrain_sun_to_lit() {
    if (!viewer_.terrain_->scene()) return;
    terrain::TerrainValues* t = viewer_.terrain_->scene()->terrain_values();
    // A scene without terrain data has no sun settings to write.
    if (!t) return;
    const TerrainSun sun = terrain_sun_for(lighting_);
    t->sun_azimuth_deg = sun.azimuth_deg;
    t->sun_elevation_deg = sun.elevation_deg;
    t->sun_intensity = sun.intensity;
    t->sun_source = lighting_.sun_from_observation ? "solar_time" : "manual_angles";
}

void LightingManager::sync_astro_observation() {
    if (!lighting_.sun_from_observation) return;
    const geo::astro::observation::SnapshotRef snapshot = geo::astro::observation::current_observation();
    if (!snapshot) return;
    if (snapshot->revision != lighting_.night_revision) {
        // The stars, planets and Moon the sky stage draws over the sky. A
        // snapshot that cannot give them (set_observation never makes one)
        // draws no overlay rather than a stale one.
        lighting_.night_instance_count = 0;
        if (const auto& sky = viewer_.sky_->resources()) {
            if (auto records = geo::astro::night::instances(*snapshot))
                lighting_.night_instance_count = render::night_sky::write_instances(queue(), sky->night, *records);
        }
        lighting_.night_revision = snapshot->revision;
    }
    if (snapshot->revision != lighting_.sun_revision) {
        const auto& sun = snapshot->bodies[0].position;
        const auto& moon = snapshot->bodies[1].position;
        const foundation::math::Vec3 s = observed_direction(sun.azimuth_deg, sun.altitude_deg);
        lighting_.sky_sun_dir = s;
        lighting_.lit_sun_intensity = 1.0f;
        if (static_cast<float>(sun.altitude_deg) > 0.0f) {
            lighting_.lit_sun_dir = s;
            lighting_.lit_light_scale = 1.0f;
        } else {
            lighting_.lit_sun_dir = observed_direction(moon.azimuth_deg, moon.altitude_deg);
            lighting_.lit_light_scale = moon_light_scale(moon.altitude_deg, snapshot->moon.phase_angle_deg);
        }
        update_lit_uniform();
        lighting_.sun_revision = snapshot->revision;
    }
    if (snapshot->revision != lighting_.terrain_sun_revision && viewer_.terrain_->scene()) {
        sync_terrain_sun_to_lit();
        lighting_.terrain_sun_revision = snapshot->revision;
    }
}

void LightingManager::sync_ssr_params_to_gi() {
    // The manager writes the march settings record (steps, thickness, a
    // reach of 32, intensity 5, the inverse viewport) when it has the chain.
    if (effects_) effects_->set_ssr_params(queue(), lighting_.ssr_params);
}

Result<void> LightingManager::load_ibl(const std::string& path) {
    auto hdr = formats::files::load_hdr(path);
    if (!hdr) return unexpected(Error::io("failed to load HDR '" + path + "': " + hdr.error().message()));
    auto renderer = render::ibl::IBLRenderer::create(device(), render::ibl::IBLQuality::Low);
    if (!renderer) return unexpected(std::move(renderer).error());
    renderer->set_base_resolution(ibl_base_cube_size(lighting_.ibl_base_resolution));
    renderer->invalidate_cache_key();
    if (lighting_.ibl_cache_dir) {
        if (auto configured = renderer->configure_cache(*lighting_.ibl_cache_dir, path); !configured)
            return unexpected(Error::io("failed to configure IBL cache: " + configured.error().message()));
    }
    if (auto uploaded = renderer->load_environment_map(device(), queue(), hdr->data, hdr->width, hdr->height);
        !uploaded)
        return unexpected(Error::render("failed to upload environment: " + uploaded.error().message()));
    if (auto ready = renderer->initialize(device(), queue()); !ready)
        return unexpected(Error::render("failed to initialize IBL: " + ready.error().message()));

    if (effects_) {
        if (const auto* irradiance = renderer->irradiance_map()) (void)effects_->set_ssgi_env(device(), irradiance->texture());
        if (const auto* specular = renderer->specular_map()) {
            (void)effects_->set_ssr_env(device(), specular->texture());
            gpu::TextureViewSpec spec = gpu::view_cube("viewer.ibl.specular.cube.view");
            spec.format = WGPUTextureFormat_RGBA16Float;
            auto view = specular->create_view(spec);
            auto sampler = gpu::create_sampler(device(), environment_sampler_spec("viewer.ibl.env.sampler"));
            if (view && sampler) {
                ibl_env_view_ = std::move(*view);
                ibl_env_sampler_ = std::move(*sampler);
                lit_bind_group_.reset();
            }
        }
    }
    ibl_renderer_.emplace(std::move(*renderer));
    lighting_.ibl_path = path;
    return {};
}

void LightingManager::run_lit_pass(const gpu::CommandEncoder& encoder, std::string_view label) {
    ensure_lit_bind_group();
    if (!lit_ || !lit_->pipeline || !lit_bind_group_) return;
    const Target* output = targets_.find("viewer.lit.output");
    if (!output) return;
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, label);
    pass.set_pipeline(*lit_->pipeline);
    pass.set_bind_group(0, *lit_bind_group_);
    pass.dispatch(gpu::workgroups_for(output->width(), 8), gpu::workgroups_for(output->height(), 8), 1);
    pass.end();
}

void LightingManager::ensure_lit_bind_group() {
    if (lit_bind_group_ || !lit_ || !effects_) return;
    const Target* output = targets_.find("viewer.lit.output");
    if (!output) return;
    const render::screen_space::GBuffer& g = effects_->gbuffer();
    auto group = gpu::create_bind_group(
        device(), "viewer.lit.bg.cached", lit_->layout,
        {gpu::view_entry(0, g.normal_view()), gpu::view_entry(1, g.material_view()), gpu::view_entry(2, g.depth_view()),
         gpu::view_entry(3, output->view), gpu::view_entry(4, ibl_env_view_), gpu::sampler_entry(5, ibl_env_sampler_),
         gpu::buffer_entry(6, lit_->uniform.buffer()), gpu::buffer_entry(7, lit_->view_rotation.buffer())});
    if (!group) {
        print_line_err("[viewer] failed to build lit bind group: " + group.error().display());
        return;
    }
    lit_bind_group_ = std::move(*group);
}

}  // namespace qv::viewer
