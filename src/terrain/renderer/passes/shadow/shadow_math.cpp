#include "terrain/renderer/passes/shadow/shadow_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "terrain/renderer/base/try_assign.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::terrain::renderer {

namespace {

std::string shadow_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

float shadow_min_skip_nan(float a, float b) { return std::isnan(b) ? a : std::min(a, b); }
float shadow_max_skip_nan(float a, float b) { return std::isnan(b) ? a : std::max(a, b); }

render::shadows::Vec3 sun_vector(const foundation::math::Vec3& v) { return {v[0], v[1], v[2]}; }

}  // namespace

render::shadows::ShadowTechnique select_terrain_shadow_technique(std::string_view text) {
    using render::shadows::ShadowTechnique;
    const std::string upper = shadow_upper(text);
    if (upper == "HARD") return ShadowTechnique::Hard;
    if (upper == "PCF") return ShadowTechnique::PCF;
    if (upper == "PCSS") return ShadowTechnique::PCSS;
    if (upper == "VSM") return ShadowTechnique::VSM;
    if (upper == "EVSM") return ShadowTechnique::EVSM;
    if (upper == "MSM") return ShadowTechnique::MSM;
    foundation::util::log::record(foundation::util::log::Level::Warn, kTerrainShadowLogTarget,
                [&] { return "Unknown shadow technique '" + std::string(text) + "', defaulting to PCF"; });
    return ShadowTechnique::PCF;
}

bool terrain_technique_needs_moments(std::string_view text) {
    const std::string upper = shadow_upper(text);
    return upper == "EVSM" || upper == "VSM" || upper == "MSM";
}

Result<std::uint64_t> terrain_shadow_bytes(std::uint32_t resolution, std::uint32_t cascades, bool moments) {
    std::uint64_t texels = 0;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(std::uint64_t{resolution}, std::uint64_t{resolution}, &texels) ||
        __builtin_mul_overflow(texels, std::uint64_t{cascades}, &texels) ||
        __builtin_mul_overflow(texels, std::uint64_t{moments ? 20u : 4u}, &bytes))
        return unexpected(Error::render("shadow allocation size overflow"));
    return bytes;
}

Result<void> check_terrain_shadow_budget(std::uint32_t resolution, std::uint32_t cascades, bool moments) {
    QV_TRY_ASSIGN(bytes, terrain_shadow_bytes(resolution, cascades, moments));
    if (bytes > kTerrainShadowBudgetBytes)
        return unexpected(Error::budget("shadow resources require " +
                                        foundation::util::fixed_number(static_cast<double>(bytes) / 1048576.0, 1) +
                                        " MiB, exceeding the 512 MiB terrain shadow budget"));
    return {};
}

float effective_shadow_far(float near_plane, float far_plane, float max_distance) {
    float far = far_plane;
    if (std::isnan(far)) {
        far = max_distance;
    } else if (!std::isnan(max_distance)) {
        far = std::min(far_plane, max_distance);
    }
    return shadow_max_skip_nan(far, near_plane);
}

std::vector<float> terrain_cascade_splits(float near_plane, float far_plane, float max_distance,
                                          std::uint32_t cascades) {
    const float far = effective_shadow_far(near_plane, far_plane, max_distance);
    std::vector<float> splits{near_plane};
    const float fixed[] = {50.0f, 200.0f, 800.0f};
    for (std::uint32_t i = 0; i < 3; ++i) {
        if (cascades < i + 2) break;
        const float distance = shadow_min_skip_nan(fixed[i], far);
        if (distance > splits.back()) splits.push_back(distance);
    }
    while (splits.size() < cascades) {
        const float i = static_cast<float>(splits.size());
        const float last = splits.back();
        float next = last + (far - last) / (static_cast<float>(cascades) - i + 1.0f);
        if (!std::isnan(far)) next = std::min(next, far);
        splits.push_back(next);
    }
    splits.push_back(far);
    return splits;
}

TerrainLightFit fit_terrain_light(const foundation::math::Vec3& sun_direction, float terrain_span, float z_scale) {
    using render::shadows::Vec3;
    const float s = terrain_span;
    const float h = z_scale;
    const Vec3 light = render::shadows::normalize(sun_vector(sun_direction));
    const Vec3 centre{0.0f, 0.0f, h * 0.5f};
    const float distance = 2.0f * std::sqrt(h * h + 2.0f * s * s);
    TerrainLightFit fit;
    fit.eye = {centre.x + light.x * distance, centre.y + light.y * distance, centre.z + light.z * distance};
    fit.up = std::fabs(light.z) > 0.99f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{0.0f, 0.0f, 1.0f};

    const Vec3 f = render::shadows::normalize(centre - fit.eye);
    const Vec3 side = render::shadows::normalize(render::shadows::cross(f, fit.up));
    const Vec3 u = render::shadows::cross(side, f);
    render::shadows::Mat4 view = render::shadows::Mat4::identity();
    const Vec3 rows[3] = {side, u, f * -1.0f};
    for (int r = 0; r < 3; ++r) {
        view.at(r, 0) = rows[r].x;
        view.at(r, 1) = rows[r].y;
        view.at(r, 2) = rows[r].z;
    }
    view.at(0, 3) = -render::shadows::dot(side, fit.eye);
    view.at(1, 3) = -render::shadows::dot(u, fit.eye);
    view.at(2, 3) = render::shadows::dot(f, fit.eye);
    fit.view = view;

    constexpr float kInf = std::numeric_limits<float>::infinity();
    float lo[3] = {kInf, kInf, kInf};
    float hi[3] = {-kInf, -kInf, -kInf};
    for (int corner = 0; corner < 8; ++corner) {
        const render::shadows::Vec4 p{(corner & 1) ? s * 0.5f : -s * 0.5f, (corner & 2) ? s * 0.5f : -s * 0.5f,
                              (corner & 4) ? h : 0.0f, 1.0f};
        const render::shadows::Vec4 q = view * p;
        const float values[3] = {q.x, q.y, q.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = shadow_min_skip_nan(lo[a], values[a]);
            hi[a] = shadow_max_skip_nan(hi[a], values[a]);
        }
    }
    fit.left = lo[0] - 0.3f * s;
    fit.right = hi[0] + 0.3f * s;
    fit.bottom = lo[1] - 0.3f * s;
    fit.top = hi[1] + 0.3f * s;
    fit.near_plane = -(hi[2] + 0.3f * s) - 0.1f * s;
    fit.far_plane = (0.3f * s - lo[2]) + 0.1f * s;
    const float l = fit.left, r = fit.right, b = fit.bottom, t = fit.top, n = fit.near_plane, fa = fit.far_plane;
    fit.projection = render::shadows::Mat4::from_columns({2.0f / (r - l), 0.0f, 0.0f, 0.0f}, {0.0f, 2.0f / (t - b), 0.0f, 0.0f},
                                                 {0.0f, 0.0f, 1.0f / (n - fa), 0.0f},
                                                 {-(r + l) / (r - l), -(t + b) / (t - b), n / (n - fa), 1.0f});
    return fit;
}

std::vector<std::uint32_t> shadow_grid_indices(std::uint32_t resolution) {
    std::vector<std::uint32_t> indices;
    if (resolution < 2) return indices;
    const std::uint32_t cells = resolution - 1;
    indices.reserve(std::size_t{6} * cells * cells);
    for (std::uint32_t y = 0; y < cells; ++y) {
        for (std::uint32_t x = 0; x < cells; ++x) {
            const std::uint32_t pitch = resolution + kShadowGridRowGap;
            const std::uint32_t a = y * pitch + x, b = a + 1, c = a + pitch + 1, d = a + pitch;
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    }
    return indices;
}

std::uint32_t terrain_pcf_kernel(render::shadows::ShadowTechnique technique) noexcept {
    if (technique == render::shadows::ShadowTechnique::Hard) return 1;
    if (technique == render::shadows::ShadowTechnique::PCSS) return 5;
    return 3;
}

float shadow_height_curve_code(std::string_view mode) noexcept {
    if (mode == "pow") return 1.0f;
    if (mode == "smoothstep") return 2.0f;
    if (mode == "lut") return 3.0f;
    return 0.0f;
}

ShadowPassUniforms shadow_pass_uniforms(const render::shadows::Mat4& light_view_proj, const terrain::params::CoreSettings& core,
                                        const terrain::params::F32Pair& height_range) {
    ShadowPassUniforms u;
    u.light_view_proj = light_view_proj;
    u.terrain_params = {std::max(core.terrain_span, 0.001f), core.z_scale, height_range[0], height_range[1]};
    u.grid_params = {static_cast<float>(kShadowGridResolution), 0.0f, 0.0f, 0.0f};
    u.height_curve = {shadow_height_curve_code(core.height_curve_mode),
                      std::clamp(core.height_curve_strength, 0.0f, 1.0f), std::max(core.height_curve_power, 0.01f),
                      0.0f};
    return u;
}

render::shadows::CsmUniforms terrain_csm_storage_copy(const render::shadows::CsmUniforms& block, render::shadows::ShadowTechnique technique) {
    auto exponent = [](float e) { return std::isfinite(e) ? std::clamp(e, 0.0f, 5.5f) : 0.0f; };
    render::shadows::CsmUniforms copy = block;
    copy.evsm_positive_exp = exponent(block.evsm_positive_exp);
    copy.evsm_negative_exp = exponent(block.evsm_negative_exp);
    copy.technique = static_cast<std::uint32_t>(technique);
    copy._pad1a = copy._pad1b = copy._pad1c = 0.0f;
    copy._pad2a = copy._pad2b = copy._pad2c = 0.0f;
    copy._pad2d = {};
    return copy;
}

}  // namespace qv::terrain::renderer
