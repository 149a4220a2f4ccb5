/*
 * Samples a smoke volume and marches a view ray through it to a packed RGBA colour. The render
 * helpers prepare the domain box, step lengths and ray intervals. march_ray_rgba steps from t_near
 * to t_far, reads blended fields at each point, optionally runs a second march towards the sun for
 * shadowing, and adds light weighted by what the smoke in front still lets through. The view and
 * sun directions are expected to have unit length, since steps are measured along them.
 */
#include "simulation/smoke/render.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/util/integer_hash.hpp"
#include "simulation/smoke/sampling.hpp"

namespace qv::simulation::smoke {

namespace render {

Box domain_box(const SmokeVolume& volume) {
    Box box{volume.origin, {}};
    for (int a = 0; a < 3; ++a) box.max[a] = volume.origin[a] + static_cast<float>(volume.dims[a]) * volume.voxel_size[a];
    return box;
}

// A component near zero becomes positive infinity whatever its sign, which ray_box relies on for
// rays parallel to a face.
Float3 reciprocal_direction(const Float3& d) {
    Float3 out;
    for (int a = 0; a < 3; ++a)
        out[a] = std::fabs(d[a]) > 1e-12f ? 1.0f / d[a] : std::numeric_limits<float>::infinity();
    return out;
}

// Intersects the ray with the three slabs; t_far < t_near means a miss. With an infinite
// reciprocal, an origin between the two faces yields -inf and +inf and sets no bound, while one
// outside yields the same infinity twice and forces a miss. An origin exactly on a face yields
// NaN.
RaySpan ray_box(const Box& box, const Float3& o, const Float3& inv) {
    float t_near = -std::numeric_limits<float>::infinity();
    float t_far = std::numeric_limits<float>::infinity();
    for (int a = 0; a < 3; ++a) {
        const float t1 = (box.min[a] - o[a]) * inv[a];
        const float t2 = (box.max[a] - o[a]) * inv[a];
        // fmin and fmax take the other operand when one is NaN.
        t_near = std::fmax(t_near, std::fmin(t1, t2));
        t_far = std::fmin(t_far, std::fmax(t1, t2));
    }
    // The start is held at 0, so a box wholly behind the origin ends up with t_far below t_near.
    return {std::fmax(t_near, 0.0f), t_far};
}

// Settings of 0 or less select defaults: with a smallest voxel side of 1 the steps are 0.75 and
// 1.5.
Steps render_steps(const SmokeVolume& volume, const SmokeRenderSettings& s) {
    const float smallest = std::min(std::min(volume.voxel_size[0], volume.voxel_size[1]), volume.voxel_size[2]);
    const float primary = s.step_size > 0.0f ? s.step_size : 0.75f * std::max(smallest, 0.0001f);
    const float shadow = s.shadow_step_size > 0.0f ? s.shadow_step_size : 2.0f * primary;
    return {primary, shadow};
}

float squared_length(const Float3& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// A zero vector gives an infinite inverse, and one whose squared length overflows gives 0; both
// return the zero vector, as does NaN.
Float3 normalize_or_zero(const Float3& v) {
    const float inverse = 1.0f / std::sqrt(squared_length(v));
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {v[0] * inverse, v[1] * inverse, v[2] * inverse};
}

}  // namespace render

namespace {

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
// x² (3 - 2x).
float smooth(float x) { return (x * x) * (3.0f - 2.0f * x); }

// Old smoke and thin wisps hold less: the age factor, and the factor of the
// density itself, of a sample's extinction.
float age_weight(float age) { return 1.0f - 0.58f * smooth(clamp01((age - 1.6f) / 15.4f)); }
float density_shape(float density) { return 0.5f + 0.5f * smooth(clamp01((density - 0.045f) / 0.295f)); }

Float3 point_along(const Float3& o, float t, const Float3& d) {
    return {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
}

std::uint8_t to_byte(float x) {
    return static_cast<std::uint8_t>(std::trunc(std::min(std::max(x * 255.0f + 0.5f, 0.0f), 255.0f)));
}

}  // namespace

SmokeRenderSample SmokeVolume::sample_render_fields(const Float3& position) const {
    Float3 g;
    // Values sit at cell centres, so with origin 0 and voxel size 1 the position 0.5 maps to grid
    // coordinate 0.
    for (int a = 0; a < 3; ++a) g[a] = (position[a] - origin[a]) / voxel_size[a] - 0.5f;
    // All six fields are blended at the same point, so the stencil is worked out once.
    const auto stencil = sampling::detail::stencil(dims, g);
    const auto read = [&](const std::vector<float>& grid) { return sampling::detail::blend(grid.data(), stencil, 1, 0); };
    const float age = read(particle_age);
    return {read(density), read(temperature), read(soot), read(humidity), read(emission), age > 0.0f ? age : 0.0f};
}

std::uint32_t SmokeVolume::march_ray_rgba(const Float3& origin_point, const Float3& direction, std::uint32_t seed,
                                          const Float3& sun, const SmokeRenderSettings& s, float t_near, float t_far,
                                          float h, float hs) const {
    // The factor is 2^-32 and maps the hash to 0 to 1. The start then moves by up to half a step
    // either way at jitter strength 1, which breaks up banding between rays with different seeds.
    const float u = static_cast<float>(foundation::util::hash32_7feb352d(seed)) * 2.3283064e-10f;
    float t = std::max(0.0f, t_near + (u - 0.5f) * s.jitter_strength * h);
    if (t >= t_far) return 0;

    // Rounding can push the dot product of unit vectors slightly past 1.
    const float mu = std::min(std::max(direction[0] * sun[0] + direction[1] * sun[1] + direction[2] * sun[2], -1.0f), 1.0f);
    const float g = s.phase_g;
    // The Henyey-Greenstein phase function, with 12.566371 as 4 pi. The floor of 0.0001 keeps the
    // divisor above zero for strong forward scattering.
    const float phase = (1.0f - g * g) / (12.566371f * std::pow(std::max(1.0f + g * g - 2.0f * g * mu, 0.0001f), 1.5f));
    const Float3 inverse_sun = render::reciprocal_direction(sun);
    const render::Box box = render::domain_box(*this);
    const float ymax = origin[1] + static_cast<float>(dims[1]) * voxel_size[1];

    float transmittance = 1.0f;
    float colour[3] = {0.0f, 0.0f, 0.0f};
    std::uint32_t i = 0;
    do {
        if (i >= s.max_steps || transmittance <= 0.01f) break;
        const Float3 p = point_along(origin_point, t, direction);
        const SmokeRenderSample f = sample_render_fields(p);
        const float sigma =
            std::max(0.0f, age_weight(f.age) * s.density_scale * f.density * density_shape(f.density));
        if (sigma > 1e-5f) {
            const float sigma_t = (1.0f + 0.85f * s.soot_absorption * f.soot) * sigma * s.extinction;
            const float step_transmittance = std::min(std::exp(-sigma_t * h), 1.0f);
            // The integral of the transmittance over the step, with h as its limit for thin smoke.
            // With sigma_t 0.5 and h 1 the transmittance is 0.607 and the weight 0.787.
            const float weight = sigma_t > 1e-6f ? (1.0f - step_transmittance) / sigma_t : h;

            float light = 1.0f;
            if (s.self_shadow) {
                // The shadow ray starts one shadow step away so that the sample does not shade
                // itself. The span is measured from this shifted origin, which is why hs is added
                // back when sampling from p.
                const Float3 shadow_origin = point_along(p, hs, sun);
                const render::RaySpan span = render::ray_box(box, shadow_origin, inverse_sun);
                if (span.t_far >= span.t_near) {
                    float tau = 0.0f;
                    for (std::uint32_t k = 0; k < s.shadow_steps; ++k) {
                        const float tk = (static_cast<float>(k) + 0.5f) * hs + span.t_near;
                        if (tk > span.t_far) break;
                        const SmokeRenderSample q = sample_render_fields(point_along(p, tk + hs, sun));
                        tau += (1.0f + s.soot_absorption * q.soot) * age_weight(q.age) * q.density *
                               s.density_scale * density_shape(q.density) * s.extinction * hs;
                        // At this depth less than 0.04% of the light is left, so further samples
                        // would not show.
                        if (tau > 8.0f) break;
                    }
                    light = std::min(std::exp(-tau), 1.0f);
                }
            }

            const float darkness = clamp01(1.35f * f.soot + 1.45f * f.density);
            const float fade = clamp01(1.0f - f.age / 17.0f);
            const float age_mix = 0.42f * clamp01(f.age / 9.0f);
            // Moisture shows more in dark smoke, but the mix stops at 0.38.
            const float humidity_mix =
                std::min(0.38f, std::max(0.0f, (0.18f + 0.42f * darkness) * std::min(std::max(f.humidity, 0.0f), 1.0f)));
            const float heat = 0.07f * clamp01(0.12f * f.temperature * fade);
            const float albedo = std::min(
                std::max(s.scattering / (s.scattering + s.absorption + 0.55f * f.soot + 1e-5f), 0.02f), 0.98f);
            // Sky light rises from 0.36 to at most 0.62 as the sun is blocked, so shadowed smoke
            // does not go black.
            const float shade = 0.36f + 0.26f * clamp01(1.0f - light);
            const float soot_dimming = std::min(std::max(1.0f - 0.32f * f.soot, 0.5f), 1.0f);
            const float ground_light = clamp01(1.0f - p[1] / std::max(ymax, 1.0f));
            const float rim = std::sqrt(light) * clamp01(1.0f - std::exp(-2.2f * sigma_t * h)) * 0.055f;
            // Fire is emitted light, so it enters the radiance below without the scattering
            // factor.
            const float fire =
                std::min(5.0f, std::max(0.0f, (1.18f * f.emission + 0.1f * f.temperature * (fade * fade)) * s.fire_glow));
            constexpr float kAged[3] = {0.36f, 0.39f, 0.43f};
            constexpr float kMoist[3] = {0.93f, 0.92f, 0.84f};
            constexpr float kHot[3] = {0.95f, 0.62f, 0.28f};
            constexpr float kSun[3] = {11.5f, 11.04f, 9.66f};
            constexpr float kSky[3] = {0.52f, 0.6f, 0.72f};
            constexpr float kGround[3] = {0.0406f, 0.0378f, 0.0336f};
            constexpr float kFire[3] = {1.0f, 0.3f, 0.055f};
            for (int c = 0; c < 3; ++c) {
                const float base = s.thin_color[c] + (s.dense_color[c] - s.thin_color[c]) * darkness;
                const float c1 = base + (kAged[c] - base) * age_mix;
                const float c2 = c1 + (kMoist[c] - c1) * humidity_mix;
                const float c3 = c2 + (kHot[c] - c2) * heat;
                const float scatter = sigma_t * albedo * c3;
                const float sun_term = light * phase * kSun[c] * scatter;
                const float sky_term = shade * kSky[c] * soot_dimming;
                const float ground_term = ground_light * kGround[c];
                const float radiance = fire * kFire[c] + sun_term + (rim + sky_term + ground_term) * scatter;
                // Uses the transmittance in front of this step, so it must run before the update
                // that follows the loop.
                colour[c] += transmittance * weight * radiance;
            }
            transmittance *= step_transmittance;
        }
        t += h;
        i += 1;
    } while (t < t_far);

    const float alpha = clamp01(1.0f - transmittance);
    std::uint32_t packed = 0;
    for (int c = 0; c < 3; ++c) {
        // The sum already carries the coverage; dividing by alpha gives a straight colour, and
        // nearly clear rays skip the division.
        float v = alpha > 1e-5f ? colour[c] / alpha : colour[c];
        v *= s.exposure;
        // Compresses any brightness into the range below 1: 1 becomes 0.5 and 3 becomes 0.75.
        v = v / (v + 1.0f);
        packed |= static_cast<std::uint32_t>(to_byte(clamp01(v))) << (8 * c);
    }
    // Red is in the lowest byte and alpha in the highest.
    return packed | static_cast<std::uint32_t>(to_byte(alpha)) << 24;
}

}  // namespace qv::simulation::smoke
