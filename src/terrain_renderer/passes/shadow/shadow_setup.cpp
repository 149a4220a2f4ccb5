/*
 * Prepares one frame's terrain shadows, from the settings to the group the forward pass binds. The
 * main function sizes the atlas, computes the cascade splits, fits one light frustum around the
 * terrain's box, records the depth passes and then the moment passes that read their depth. The
 * CSM renderer lives on the scene, while its configuration, the technique and the moment passes
 * live in the shadow state, and both are brought up to date together. Order matters: the atlas
 * step may replace the renderer, and the uniform block must be complete before it is uploaded and
 * copied.
 */
#include "terrain_renderer/passes/shadow/shadow_setup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "gpu/bind_groups.hpp"
#include "gpu/buffers.hpp"
#include "gpu/commands.hpp"
#include "resources/shader_registry.hpp"
#include "shadows/csm_renderer.hpp"
#include "terrain_params/terrain_camera.hpp"
#include "terrain_renderer/scene.hpp"
#include "terrain_renderer/try_assign.hpp"
#include "util/log.hpp"
#include "util/number_text.hpp"

namespace qv::terrain_renderer {

namespace {

// Changes ASCII letters alone, so the result does not depend on the locale: "pcss" becomes "PCSS".
std::string shadow_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// A NaN in b is ignored, but a NaN in a is returned, because the comparison inside std::min and
// std::max is then false and they give back their first argument. Callers therefore put the
// running or known value first.
float shadow_min_skip_nan(float a, float b) { return std::isnan(b) ? a : std::min(a, b); }
float shadow_max_skip_nan(float a, float b) { return std::isnan(b) ? a : std::max(a, b); }

shadows::Vec3 sun_vector(const terrain_params::Vec3f& v) { return {v[0], v[1], v[2]}; }

std::string split_list_text(const std::vector<float>& splits) {
    std::string text = "[";
    for (std::size_t i = 0; i < splits.size(); ++i) {
        if (i) text += ", ";
        text += util::plain_number(splits[i]);
    }
    return text + "]";
}

void store_matrix(std::array<float, 16>& out, const shadows::Mat4& m) { out = m.m; }

}  // namespace

// Matches without regard to ASCII case. An unknown name is not an error: it is logged as a warning
// and rendered as PCF.
shadows::ShadowTechnique select_terrain_shadow_technique(std::string_view text) {
    using shadows::ShadowTechnique;
    const std::string upper = shadow_upper(text);
    if (upper == "HARD") return ShadowTechnique::Hard;
    if (upper == "PCF") return ShadowTechnique::PCF;
    if (upper == "PCSS") return ShadowTechnique::PCSS;
    if (upper == "VSM") return ShadowTechnique::VSM;
    if (upper == "EVSM") return ShadowTechnique::EVSM;
    if (upper == "MSM") return ShadowTechnique::MSM;
    log::record(log::Level::Warn, kTerrainShadowLogTarget,
                [&] { return "Unknown shadow technique '" + std::string(text) + "', defaulting to PCF"; });
    return ShadowTechnique::PCF;
}

// Must agree with the selection above on which names are moment techniques, since this answer
// decides whether the atlas gets moment maps. Unknown names give false, which fits their fallback
// to PCF.
bool terrain_technique_needs_moments(std::string_view text) {
    const std::string upper = shadow_upper(text);
    return upper == "EVSM" || upper == "VSM" || upper == "MSM";
}

// Counts 4 bytes per texel and layer, or 20 with moments. At resolution 2048 with 4 cascades that
// is 16,777,216 texels, so 64 MiB without moments and 320 MiB with them.
Result<std::uint64_t> terrain_shadow_bytes(std::uint32_t resolution, std::uint32_t cascades, bool moments) {
    std::uint64_t texels = 0;
    std::uint64_t bytes = 0;
    // Each product is checked on its own, because a wrapped size could look small and pass the
    // budget test.
    if (__builtin_mul_overflow(std::uint64_t{resolution}, std::uint64_t{resolution}, &texels) ||
        __builtin_mul_overflow(texels, std::uint64_t{cascades}, &texels) ||
        __builtin_mul_overflow(texels, std::uint64_t{moments ? 20u : 4u}, &bytes))
        return unexpected(Error::render("shadow allocation size overflow"));
    return bytes;
}

Result<void> check_terrain_shadow_budget(std::uint32_t resolution, std::uint32_t cascades, bool moments) {
    QV_TRY_ASSIGN(bytes, terrain_shadow_bytes(resolution, cascades, moments));
    // A size equal to the budget still passes. At 4096 with 4 cascades, moments need 1280 MiB and
    // are refused, while depth alone needs 256 MiB.
    if (bytes > kTerrainShadowBudgetBytes)
        return unexpected(Error::budget("shadow resources require " +
                                        util::fixed_number(static_cast<double>(bytes) / 1048576.0, 1) +
                                        " MiB, exceeding the 512 MiB terrain shadow budget"));
    return {};
}

// Takes the smaller of the camera's far plane and the shadow distance, ignoring a NaN in either,
// and does not go below the near plane. Near 1, far 5000 and distance 3000 give 3000; a distance
// of 0 gives 1. When both are NaN the result stays NaN.
float effective_shadow_far(float near_plane, float far_plane, float max_distance) {
    float far = far_plane;
    if (std::isnan(far)) {
        far = max_distance;
    } else if (!std::isnan(max_distance)) {
        far = std::min(far_plane, max_distance);
    }
    return shadow_max_skip_nan(far, near_plane);
}

// For one or more cascades returns cascades + 1 distances, from near to the effective far, so
// cascade i spans entries i and i + 1. Near 1, far 3000 and 4 cascades give 1, 50, 200, 800, 3000.
std::vector<float> terrain_cascade_splits(float near_plane, float far_plane, float max_distance,
                                          std::uint32_t cascades) {
    const float far = effective_shadow_far(near_plane, far_plane, max_distance);
    std::vector<float> splits{near_plane};
    const float fixed[] = {50.0f, 200.0f, 800.0f};
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Fixed distance i is an inner border only from i + 2 cascades on: two cascades use 50,
        // three add 200, four add 800.
        if (cascades < i + 2) break;
        const float distance = shadow_min_skip_nan(fixed[i], far);
        // Distances that do not move forward are left out, for example 50 when near is 60, or a
        // second value already capped at far. The loop below makes up the missing entries.
        if (distance > splits.back()) splits.push_back(distance);
    }
    while (splits.size() < cascades) {
        const float i = static_cast<float>(splits.size());
        const float last = splits.back();
        // Steps part of the way to far, leaving room for the splits still to come. With far 3000
        // and 5 cascades the fifth entry is 800 + 2200 / 2 = 1900. With far 100 and 4 cascades the
        // step is zero and the list ends 100, 100, 100, so the last cascades are empty.
        float next = last + (far - last) / (static_cast<float>(cascades) - i + 1.0f);
        // Keeps rounding from carrying a split past the far distance.
        if (!std::isnan(far)) next = std::min(next, far);
        splits.push_back(next);
    }
    splits.push_back(far);
    return splits;
}

// Fits an orthographic light camera around the terrain's box, which spans half of terrain_span to
// each side of the origin in x and y and 0 to z_scale in z. The direction points from the ground
// towards the sun, as the eye is placed along it from the box centre.
TerrainLightFit fit_terrain_light(const terrain_params::Vec3f& sun_direction, float terrain_span, float z_scale) {
    using shadows::Vec3;
    const float s = terrain_span;
    const float h = z_scale;
    const Vec3 light = shadows::normalize(sun_vector(sun_direction));
    const Vec3 centre{0.0f, 0.0f, h * 0.5f};
    // Twice the box's full diagonal, so the eye lies outside the box from any direction. A span of
    // 1000 and zero height give about 2828.
    const float distance = 2.0f * std::sqrt(h * h + 2.0f * s * s);
    TerrainLightFit fit;
    fit.eye = {centre.x + light.x * distance, centre.y + light.y * distance, centre.z + light.z * distance};
    // Within about 8 degrees of vertical, z is nearly parallel to the view direction and the cross
    // product for the side axis would shrink towards zero, so y serves as up.
    fit.up = std::fabs(light.z) > 0.99f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{0.0f, 0.0f, 1.0f};

    const Vec3 f = shadows::normalize(centre - fit.eye);
    const Vec3 side = shadows::normalize(shadows::cross(f, fit.up));
    const Vec3 u = shadows::cross(side, f);
    shadows::Mat4 view = shadows::Mat4::identity();
    // The third row is the reversed view direction, so points in front of the light have negative
    // view z.
    const Vec3 rows[3] = {side, u, f * -1.0f};
    for (int r = 0; r < 3; ++r) {
        view.at(r, 0) = rows[r].x;
        view.at(r, 1) = rows[r].y;
        view.at(r, 2) = rows[r].z;
    }
    // These three terms move the eye to the origin. The last has the opposite sign because its row
    // is -f.
    view.at(0, 3) = -shadows::dot(side, fit.eye);
    view.at(1, 3) = -shadows::dot(u, fit.eye);
    view.at(2, 3) = shadows::dot(f, fit.eye);
    fit.view = view;

    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Starting from infinities lets the first corner set both bounds, and NaN coordinates are
    // skipped.
    float lo[3] = {kInf, kInf, kInf};
    float hi[3] = {-kInf, -kInf, -kInf};
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of the corner number choose the sides: corner 5, binary 101, is +x, -y
        // and the top.
        const shadows::Vec4 p{(corner & 1) ? s * 0.5f : -s * 0.5f, (corner & 2) ? s * 0.5f : -s * 0.5f,
                              (corner & 4) ? h : 0.0f, 1.0f};
        const shadows::Vec4 q = view * p;
        const float values[3] = {q.x, q.y, q.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = shadow_min_skip_nan(lo[a], values[a]);
            hi[a] = shadow_max_skip_nan(hi[a], values[a]);
        }
    }
    // The sides get a margin of 0.3 of the span beyond the corners. For a span of 1000 under an
    // overhead sun, left and right become -800 and 800.
    fit.left = lo[0] - 0.3f * s;
    fit.right = hi[0] + 0.3f * s;
    fit.bottom = lo[1] - 0.3f * s;
    fit.top = hi[1] + 0.3f * s;
    // View z is negative in front, so the largest z is the nearest corner and signs flip to give
    // distances. The two margins add up to 0.4 of the span on each side: flat terrain of span 1000
    // under an overhead sun lies at about 2828, giving near 2428 and far 3228.
    fit.near_plane = -(hi[2] + 0.3f * s) - 0.1f * s;
    fit.far_plane = (0.3f * s - lo[2]) + 0.1f * s;
    const float l = fit.left, r = fit.right, b = fit.bottom, t = fit.top, n = fit.near_plane, fa = fit.far_plane;
    // Maps depth to 0 at the near plane and 1 at the far plane: z = -near gives 0 and z = -far
    // gives (near - far) / (near - far) = 1.
    fit.projection = shadows::Mat4::from_columns({2.0f / (r - l), 0.0f, 0.0f, 0.0f}, {0.0f, 2.0f / (t - b), 0.0f, 0.0f},
                                                 {0.0f, 0.0f, 1.0f / (n - fa), 0.0f},
                                                 {-(r + l) / (r - l), -(t + b) / (t - b), n / (n - fa), 1.0f});
    return fit;
}

// Techniques other than Hard and PCSS, the moment ones included, get the width 3.
std::uint32_t terrain_pcf_kernel(shadows::ShadowTechnique technique) noexcept {
    if (technique == shadows::ShadowTechnique::Hard) return 1;
    if (technique == shadows::ShadowTechnique::PCSS) return 5;
    return 3;
}

// A float because it is packed into a vector of floats in the pass uniforms. Matching is
// case-sensitive, and any other mode gives 0.
float shadow_height_curve_code(std::string_view mode) noexcept {
    if (mode == "pow") return 1.0f;
    if (mode == "smoothstep") return 2.0f;
    if (mode == "lut") return 3.0f;
    return 0.0f;
}

ShadowPassUniforms shadow_pass_uniforms(const shadows::Mat4& light_view_proj, const terrain_params::CoreSettings& core,
                                        const terrain_params::F32Pair& height_range) {
    ShadowPassUniforms u;
    u.light_view_proj = light_view_proj.m;
    // The span has the same lower limit as the one used for the light fit, so the drawn grid and
    // the frustum agree on the terrain's size.
    u.terrain_params = {std::max(core.terrain_span, 0.001f), core.z_scale, height_range[0], height_range[1]};
    u.grid_params = {static_cast<float>(kShadowGridResolution), 0.0f, 0.0f, 0.0f};
    // Strength is held to 0 to 1 and the power to at least 0.01, whatever the settings say.
    u.height_curve = {shadow_height_curve_code(core.height_curve_mode),
                      std::clamp(core.height_curve_strength, 0.0f, 1.0f), std::max(core.height_curve_power, 0.01f),
                      0.0f};
    return u;
}

// Works on a copy, so the renderer's own block keeps its values.
shadows::CsmUniforms terrain_csm_storage_copy(const shadows::CsmUniforms& block, shadows::ShadowTechnique technique) {
    // Non-finite exponents become 0 and the rest are held to 0 to 5.5, so 40 is stored as 5.5. The
    // finite test comes first because std::clamp would let a NaN through.
    auto exponent = [](float e) { return std::isfinite(e) ? std::clamp(e, 0.0f, 5.5f) : 0.0f; };
    shadows::CsmUniforms copy = block;
    copy.evsm_positive_exp = exponent(block.evsm_positive_exp);
    copy.evsm_negative_exp = exponent(block.evsm_negative_exp);
    copy.technique = static_cast<std::uint32_t>(technique);
    // Clearing the padding gives the uploaded bytes defined values.
    copy._pad1a = copy._pad1b = copy._pad1c = 0.0f;
    copy._pad2a = copy._pad2b = copy._pad2c = 0.0f;
    copy._pad2d = {};
    return copy;
}

// Device limits and budget are checked on each call, before anything is changed, so refused
// settings leave the existing atlas and state alone.
Result<void> ensure_terrain_shadow_atlas(TerrainScene& scene, TerrainShadowState& state,
                                         const terrain_params::ShadowSettingsNative& settings) {
    const bool moments = terrain_technique_needs_moments(settings.technique);
    QV_TRY(shadows::validate_shadow_device_limits(scene.device(), settings.resolution, settings.cascades));
    QV_TRY(check_terrain_shadow_budget(settings.resolution, settings.cascades, moments));
    // The atlas is reused only when resolution, cascade count and the presence of moment maps all
    // match. Switching from PCF to PCSS keeps it; switching from PCF to VSM rebuilds it.
    if (scene.shadow.csm && scene.shadow.csm->shadow_map_size() == settings.resolution &&
        scene.shadow.csm->cascade_count() == settings.cascades && (scene.shadow.csm->moment_maps() != nullptr) == moments)
        return {};

    // Starts from the last known configuration so that fields not set here carry over into the new
    // renderer.
    shadows::CsmConfig config = state.config ? *state.config : (scene.shadow.csm ? scene.shadow.csm->config() : shadows::CsmConfig{});
    config.cascade_count = settings.cascades;
    config.shadow_map_size = settings.resolution;
    config.enable_evsm = moments;
    // The renderer refuses an explicit list too short for the new count; the
    // shadow pass writes a fresh list before it is read, so an old one that
    // no longer fits is simply dropped.
    if (config.cascade_splits.size() < static_cast<std::size_t>(settings.cascades) + 1) config.cascade_splits.clear();
    // The new renderer is made before the old one is released, so a failure leaves the old atlas
    // in place. Both exist for a moment, which the budget figure does not count.
    QV_TRY_ASSIGN(renderer, shadows::CsmRenderer::create(scene.device(), config));
    // The moment passes were prepared with the old atlas's textures, so they go with it and are
    // made again later in the frame.
    state.moment_pass.reset();
    state.blur_pass.reset();
    scene.shadow.csm.reset();
    scene.shadow.csm.emplace(std::move(renderer));
    state.config = std::move(config);
    return {};
}

namespace {

// The moment passes follow the technique: made for a moment technique,
// dropped for any other.
Result<void> follow_technique_with_moment_passes(const gpu::Device& device, TerrainShadowState& state,
                                                 shadows::ShadowTechnique technique) {
    if (shadows::is_moment_technique(technique)) {
        if (!state.moment_pass) {
            QV_TRY_ASSIGN(pass, shadows::MomentGenerationPass::create(device));
            state.moment_pass.emplace(std::move(pass));
            log::record(log::Level::Info, kTerrainShadowLogTarget, [&] {
                return "Created moment generation pass for technique: " +
                       std::string(shadows::technique_name(technique));
            });
        }
        // Tested separately from the moment pass, so that if creating the blur fails once, a later
        // frame can still supply it.
        if (!state.blur_pass) {
            QV_TRY_ASSIGN(blur, shadows::ShadowBlurPass::create(device));
            state.blur_pass.emplace(std::move(blur));
        }
    } else {
        state.blur_pass.reset();
        if (state.moment_pass) {
            state.moment_pass.reset();
            log::record(log::Level::Info, kTerrainShadowLogTarget, [] { return std::string("Removed moment generation pass"); });
        }
    }

    return {};
}

// What the frame asked for, as two info lines.
void log_shadow_request(const terrain_params::ShadowSettingsNative& settings, const TerrainShadowState& state,
                        shadows::ShadowTechnique technique, const std::vector<float>& splits) {
    // The radius shown is the state's value, already raised to at least 0, and not the raw
    // setting.
    log::record(log::Level::Info, kTerrainShadowLogTarget, [&] {
        return "Shadow CLI params: enabled=" + std::string(settings.enabled ? "true" : "false") +
               ", technique=" + settings.technique + " (id=" + std::to_string(static_cast<std::uint32_t>(technique)) +
               "), cascades=" + std::to_string(settings.cascades) + ", resolution=" +
               std::to_string(settings.resolution) + ", max_dist=" + util::fixed_number(settings.max_distance, 0) +
               ", pcss_radius=" + util::fixed_number(state.pcss_light_radius, 4);
    });
    log::record(log::Level::Info, kTerrainShadowLogTarget, [&] {
        return "Shadow bias: depth=" + util::fixed_number(settings.depth_bias, 6) +
               ", slope=" + util::fixed_number(settings.slope_scale_bias, 6) +
               ", normal=" + util::fixed_number(settings.normal_bias, 6) +
               ", softness=" + util::fixed_number(settings.softness, 4) + ", splits=" + split_list_text(splits);
    });

}

// The light frame into the CSM block: one orthographic fit shared by every
// cascade, each cascade with its split distances.
void store_light_block(shadows::CsmRenderer& csm, const shadows::CsmConfig& config, const TerrainLightFit& fit,
                       const shadows::Vec3& light, const terrain_params::ShadowSettingsNative& settings,
                       const std::vector<float>& splits) {
    const shadows::Mat4 light_view_proj = fit.projection * fit.view;
    const std::uint32_t cascades = settings.cascades;
    // The block stores the direction in which light travels, from the sun to the ground, hence the
    // signs.
    csm.uniforms.light_direction = {-light.x, -light.y, -light.z, 0.0f};
    store_matrix(csm.uniforms.light_view, fit.view);
    csm.uniforms.cascade_count = cascades;
    csm.uniforms.depth_bias = settings.depth_bias;
    csm.uniforms.slope_bias = settings.slope_scale_bias;
    csm.uniforms.shadow_map_size = static_cast<float>(settings.resolution);
    csm.uniforms.debug_mode = config.debug_mode;
    csm.uniforms.peter_panning_offset = settings.normal_bias;
    // Reads splits[i + 1], so the list must hold at least cascades + 1 entries. The second bound
    // keeps the loop inside the block's fixed array.
    for (std::uint32_t i = 0; i < cascades && i < csm.uniforms.cascades.size(); ++i) {
        shadows::CsmCascadeData& cascade = csm.uniforms.cascades[i];
        store_matrix(cascade.light_projection, fit.projection);
        store_matrix(cascade.light_view_proj, light_view_proj);
        cascade.near_distance = splits[i];
        cascade.far_distance = splits[i + 1];
        // World width covered by one texel: a fit 1600 wide at resolution 2048 gives 0.78125. The
        // fit is shared, so the value is the same for each cascade.
        cascade.texel_size = (fit.right - fit.left) / static_cast<float>(settings.resolution);
        cascade._padding = 0.0f;
    }
}

// The cascade depth passes: the terrain's procedural grid into each layer.
Result<void> draw_shadow_cascades(TerrainScene& scene, const gpu::CommandEncoder& encoder, shadows::CsmRenderer& csm,
                                  const ShadowPassUniforms& pass_uniforms, std::uint32_t cascades,
                                  const gpu::TextureView& heights, const gpu::TextureView& height_curve) {
    const gpu::Device& device = scene.device();
    for (std::uint32_t i = 0; i < cascades; ++i) {
        const std::string prefix = "terrain.shadow.cascade_" + std::to_string(i);
        QV_TRY_ASSIGN(uniforms, resources::tracked_create_buffer_init(
                                    device, {prefix + ".uniforms", gpu::bytes_of(pass_uniforms), WGPUBufferUsage_Uniform}));
        QV_TRY_ASSIGN(group, gpu::create_bind_group(device, prefix + ".bind_group", scene.shadow.depth_layout,
                                                    {gpu::buffer_entry(0, uniforms.buffer()), gpu::view_entry(1, heights),
                                                     gpu::sampler_entry(2, scene.nearest_sampler),
                                                     gpu::view_entry(3, height_curve)}));
        // The clear value 1 is the far end of the fit's depth range, so texels that no terrain
        // covers hold nothing nearer that could shade.
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, {.label = prefix + ".pass",
                      .depth = gpu::DepthAttachment{.view = csm.cascade_views().at(i), .depth_clear = 1.0f}});
        shader_registry::record_shader_use("terrain.shadow_depth.shader");
        pass.set_pipeline(scene.shadow.depth_pipeline);
        pass.set_bind_group(0, group);
        pass.draw(kShadowGridVertices, 1);
        pass.end();
    }

    return {};
}

// The storage copy the terrain shader reads, the depth and moment views and
// the forward pass's shadow group, into the set-up.
Result<void> make_shadow_group(TerrainScene& scene, shadows::CsmRenderer& csm, const TerrainShadowState& state,
                               ShadowSetup& setup) {
    const gpu::Device& device = scene.device();
    // 13. The storage copy the terrain shader reads.
    const shadows::CsmUniforms storage = terrain_csm_storage_copy(csm.uniforms, state.technique);
    // Copied after the light block is filled in, since the shader reads this buffer and later
    // changes to the renderer's block would not reach it.
    QV_TRY_ASSIGN(storage_buffer, resources::tracked_create_buffer_init(
                                      device, {"terrain.shadow.csm_uniforms", gpu::bytes_of(storage),
                                               WGPUBufferUsage_Storage}));
    // Shared ownership keeps the buffer alive for as long as a copy of the set-up holds it.
    setup.csm_storage = std::make_shared<const resources::TrackedBuffer>(std::move(storage_buffer));

    // 14. Views.
    QV_TRY_ASSIGN(shadow_view, csm.shadow_maps()->create_view(gpu::TextureViewSpec{
                                   .label = "csm_full_shadow_view",
                                   .format = WGPUTextureFormat_Depth32Float,
                                   .dimension = WGPUTextureViewDimension_2DArray,
                                   .mip_count = 1,
                                   .base_layer = 0,
                                   .layer_count = csm.cascade_count(),
                                   .aspect = WGPUTextureAspect_DepthOnly}));
    gpu::TextureView moment_view;
    if (const resources::TrackedTexture* moment_maps = csm.moment_maps()) {
        QV_TRY_ASSIGN(view, moment_maps->create_view(gpu::TextureViewSpec{
                                .label = "csm_moment_texture_view",
                                .format = WGPUTextureFormat_RGBA16Float,
                                .dimension = WGPUTextureViewDimension_2DArray,
                                .base_layer = 0,
                                .layer_count = csm.cascade_count()}));
        moment_view = std::move(view);
    } else {
        moment_view = scene.shadow.noop->moments_view;
    }

    // 15. The forward pass's shadow group.
    QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "terrain.shadow.main_bind_group", scene.shadow_layout,
                                                {gpu::buffer_entry(0, setup.csm_storage->buffer()),
                                                 gpu::view_entry(1, shadow_view), gpu::sampler_entry(2, csm.shadow_sampler()),
                                                 gpu::view_entry(3, moment_view),
                                                 gpu::sampler_entry(4, scene.shadow.noop->moment_sampler)}));
    setup.bind_group = std::move(group);
    setup.shadow_view = std::move(shadow_view);
    setup.moment_view = std::move(moment_view);

    return {};
}

// Moments and their blur, for the moment techniques.
Result<void> run_moment_passes(TerrainScene& scene, TerrainShadowState& state, shadows::CsmRenderer& csm,
                               const gpu::CommandEncoder& encoder) {
    const gpu::Device& device = scene.device();
    const gpu::Queue& queue = scene.queue();
    // 16. Moments and their blur.
    if (state.moment_pass && csm.moment_maps()) {
        const std::uint32_t size = csm.shadow_map_size();
        const std::uint32_t layers = csm.cascade_count();
        // The textures are handed over before execution on each frame, since the atlas may have
        // been replaced since the last one.
        QV_TRY(state.moment_pass->prepare_textures_checked(device, *csm.shadow_maps(), *csm.moment_maps()));
        QV_TRY(state.moment_pass->execute_checked(queue, encoder, state.technique, layers, size,
                                                  csm.uniforms.evsm_positive_exp, csm.uniforms.evsm_negative_exp));
        // The blur works on the moment maps, so it has to be recorded after the pass that fills
        // them.
        if (state.blur_pass)
            QV_TRY(state.blur_pass->execute(device, queue, encoder, *csm.moment_maps(), layers, size, state.technique,
                                            csm.uniforms.evsm_positive_exp));
        log::record(log::Level::Debug, kTerrainShadowLogTarget, [&] {
            return "Executed moment generation pass for technique " +
                   std::to_string(static_cast<std::uint32_t>(state.technique)) + " with " + std::to_string(layers) +
                   " cascades";
        });
    }
    return {};
}

}  // namespace

// Records into the given encoder and does not submit. With shadows disabled, the returned set-up
// carries the camera and height values but no shadow group or views, so a caller must check before
// binding them.
Result<ShadowSetup> prepare_terrain_shadow_setup(TerrainScene& scene, TerrainShadowState& state,
                                                 const gpu::CommandEncoder& encoder,
                                                 const terrain_params::CoreSettings& core,
                                                 const terrain_params::TerrainCamera& camera,
                                                 const terrain_params::DecodedTerrainSettings& decoded,
                                                 const gpu::TextureView& heights, const gpu::TextureView& height_curve,
                                                 std::uint32_t height_width, std::uint32_t height_height,
                                                 bool draw_cascades) {
    using shadows::ShadowTechnique;
    const terrain_params::ShadowSettingsNative& settings = decoded.shadows;
    const gpu::Device& device = scene.device();
    const gpu::Queue& queue = scene.queue();
    (void)height_width;
    (void)height_height;

    // 1. The frame's camera.
    ShadowSetup setup;
    setup.view = camera.view;
    setup.projection = camera.proj;
    setup.eye = camera.eye;
    setup.z_scale = core.z_scale;
    setup.height_min = decoded.clamp.height_range[0];

    // 2 to 4. Light radius, technique, atlas.
    state.pcss_light_radius = std::max(settings.pcss_light_radius, 0.0f);
    const ShadowTechnique technique = select_terrain_shadow_technique(settings.technique);
    // Runs before the reference below is taken, because it may destroy the current renderer and
    // put a new one in its place.
    QV_TRY(ensure_terrain_shadow_atlas(scene, state, settings));
    shadows::CsmRenderer& csm = *scene.shadow.csm;

    // 5. Splits and the configuration.
    const std::vector<float> splits =
        terrain_cascade_splits(core.clip[0], core.clip[1], settings.max_distance, settings.cascades);
    // The state has no configuration while an atlas made elsewhere, such as at scene creation, has
    // fitted so far; it then starts from the renderer's own.
    shadows::CsmConfig& config = state.config ? *state.config : state.config.emplace(csm.config());
    config.cascade_splits = splits;
    config.cascade_count = settings.cascades;
    config.shadow_map_size = settings.resolution;
    // The last split is the effective far distance, already limited by the camera's far plane, and
    // not the raw setting.
    config.max_shadow_distance = splits.back();
    config.depth_bias = settings.depth_bias;
    config.slope_bias = settings.slope_scale_bias;
    config.peter_panning_offset = settings.normal_bias;
    state.technique = technique;
    csm.uniforms.technique = static_cast<std::uint32_t>(technique);

    // 6. Moment passes follow the technique.
    QV_TRY(follow_technique_with_moment_passes(device, state, technique));

    // 7. Kernel and technique parameters.
    csm.uniforms.pcf_kernel_size = terrain_pcf_kernel(technique);
    csm.uniforms.technique_params = {settings.pcss_blocker_radius, settings.pcss_filter_radius, 0.0005f,
                                     settings.light_size};
    csm.uniforms.technique_reserved = {settings.pcss_light_radius, 0.0f, 0.0f, 0.0f};

    // 8. What the frame asked for.
    log_shadow_request(settings, state, technique, splits);

    // 9. Disabled: the atlas and the passes are up to date, nothing is drawn.
    if (!settings.enabled) return setup;

    // 10. The light frame and the CSM block.
    const float span = std::max(core.terrain_span, 0.001f);
    // The lower limit on the span keeps the fit from having zero width when terrain_span is 0,
    // which would make its projection divide by zero.
    const TerrainLightFit fit = fit_terrain_light(decoded.light.direction, span, core.z_scale);
    const shadows::Vec3 light = shadows::normalize(sun_vector(decoded.light.direction));
    const shadows::Mat4 light_view_proj = fit.projection * fit.view;
    store_light_block(csm, config, fit, light, settings, splits);
    // Uploaded once the technique, kernel and light fields are all written, so the GPU gets one
    // consistent block.
    csm.upload_uniforms(queue);

    // 11 and 12. The cascade depth passes (the terrain only: scatter
    // batches cast no shadows here yet); none when the depth comes from
    // elsewhere (a frame restored from the pass cache).
    const ShadowPassUniforms pass_uniforms = shadow_pass_uniforms(light_view_proj, core, decoded.clamp.height_range);
    if (draw_cascades)
        QV_TRY(draw_shadow_cascades(scene, encoder, csm, pass_uniforms, settings.cascades, heights, height_curve));

    // 13 to 15. The storage copy, the views and the forward pass's group.
    QV_TRY(make_shadow_group(scene, csm, state, setup));

    // 16. Moments and their blur.
    QV_TRY(run_moment_passes(scene, state, csm, encoder));
    return setup;
}

}  // namespace qv::terrain_renderer
