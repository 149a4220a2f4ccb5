/*
 * Fits one orthographic light projection to each slice of the camera's view and fills the shadow
 * uniform block. update_cascade_uniforms drives the rest: it gets the split distances and one
 * light view, inverts the camera matrix once, and calls compute_cascade for each slice.
 * Neighbouring slices share a split distance, so the cascades cover the range without gaps.
 * Everything is computed from the arguments, with no state kept between calls.
 */
#include "render/shadows/cascade_fit.hpp"

#include <algorithm>
#include <cmath>

namespace qv::render::shadows {

namespace {

// Component-wise minimum and maximum in which an undefined (NaN) value never
// displaces a defined one.
void widen(Vec3& lo, Vec3& hi, Vec3 p) {
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
}

}  // namespace

std::vector<float> split_distances(const CsmConfig& config, float near_plane, float far_plane) {
    const std::uint32_t count = config.cascade_count;
    // N cascades need N + 1 borders. A configured list that is too short is ignored, while one
    // that is long enough is returned unchanged, without regard to the planes or the shadow
    // distance limit.
    if (!config.cascade_splits.empty() && config.cascade_splits.size() >= static_cast<std::size_t>(count) + 1)
        return config.cascade_splits;
    const float n = near_plane;
    const float f = std::isnan(config.max_shadow_distance) ? far_plane
                                                           : std::fmin(far_plane, config.max_shadow_distance);
    if (count < 2) return {n, f};
    std::vector<float> splits(count + 1);
    splits[0] = n;
    for (std::uint32_t i = 1; i < count; ++i) {
        const float p = static_cast<float>(i) / static_cast<float>(count);
        const float logarithmic = n * std::pow(f / n, p);
        const float uniform = n + (f - n) * p;
        // Mixes logarithmic and even spacing. For n = 1, f = 100 and four cascades, the middle
        // border has p = 0.5, so 10 and 50.5 give 7.5 + 12.625 = 20.125. The near plane must be
        // above zero, as the logarithmic term divides by it.
        splits[i] = 0.75f * logarithmic + 0.25f * uniform;
    }
    // Stored directly so that rounding in pow cannot move the last border off f.
    splits[count] = f;
    return splits;
}

// The matrix only rotates. Its origin stays at the world origin whatever the camera does, which
// gives the snapping in compute_cascade a fixed grid. The light shines along -z, so points farther
// along it have smaller z.
Mat4 light_view_matrix(Vec3 light_direction) noexcept {
    const Vec3 d = normalize(light_direction);
    // Tested on the normalised direction: a vertical light given with a
    // length other than 1 would otherwise pick the y axis as up and make a
    // degenerate (NaN) basis.
    const Vec3 up = std::fabs(d.y) > 0.99f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
    const Vec3 s = normalize(cross(d, up));
    const Vec3 u = cross(s, d);
    return Mat4::from_columns({s.x, u.x, -d.x, 0.0f}, {s.y, u.y, -d.y, 0.0f}, {s.z, u.z, -d.z, 0.0f},
                              {0.0f, 0.0f, 0.0f, 1.0f});
}

float clamp_evsm_exponent(float exponent) noexcept {
    // NaN would pass through the min and max below, so it is caught first. Infinity also becomes
    // 0, not the upper limit of 5.5.
    if (!std::isfinite(exponent)) return 0.0f;
    return std::min(std::max(exponent, 0.0f), 5.5f);
}

// Needs splits[index + 1] to exist; the caller's loop checks that.
CsmCascadeData compute_cascade(std::uint32_t map_size, bool stabilize, std::uint32_t index,
                               std::span<const float> splits, float far_plane, const Mat4& inverse_view_proj,
                               const Mat4& light_view) {
    const float dn = splits[index];
    const float df = splits[index + 1];
    const float f = far_plane;
    // Device depth of a distance under a perspective projection with its near
    // plane at 1 and its far plane at f.
    const auto depth_of = [f](float d) {
        return std::clamp(f * (d - 1.0f) / ((f - 1.0f) * d), 0.0f, 1.0f);
    };

    const float inf = INFINITY;
    Vec3 lo{inf, inf, inf};
    Vec3 hi{-inf, -inf, -inf};
    for (float t : {depth_of(dn), depth_of(df)}) {
        for (auto [x, y] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
            // Unprojects a corner of the slice. The division by w is required because the inverse
            // of a perspective matrix yields homogeneous points.
            Vec4 p = inverse_view_proj * Vec4{x, y, t, 1.0f};
            p = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
            const Vec4 q = light_view * p;
            widen(lo, hi, {q.x, q.y, q.z});
        }
    }
    // A box flat in x would give a texel of zero and a division by zero in the snap; the margin
    // gives it a width of 0.02.
    lo = {lo.x - 0.01f, lo.y - 0.01f, lo.z - 0.01f};
    hi = {hi.x + 0.01f, hi.y + 0.01f, hi.z + 0.01f};

    const float size = static_cast<float>(map_size);
    const float texel = (hi.x - lo.x) / size;
    if (stabilize) {
        // Snap to the texel grid so that the map does not shimmer as the
        // camera moves; both axes take the extent of x, making the box square.
        lo.x = std::floor(lo.x / texel) * texel;
        lo.y = std::floor(lo.y / texel) * texel;
        hi.x = lo.x + size * texel;
        hi.y = lo.y + size * texel;
    }

    const float width = std::fabs(hi.x - lo.x);
    // Widens the box by at least 250 on each side, so casters beside the slice still land in the
    // map. A width of 20 becomes 520, and one of 800 becomes 1600.
    const float pad = std::max(width, 500.0f) / 2.0f;
    const float left = lo.x - pad;
    const float right = hi.x + pad;
    const float bottom = lo.y - pad;
    const float top = hi.y + pad;
    const float depth_margin = 2.0f * std::max(std::fabs(hi.z - lo.z), 1000.0f);
    // Distances along the light are negated z, so hi.z gives the near side. With z from -60 to -10
    // the margin is 2000, and the range runs from -1990 to 2060; a negative near is fine for an
    // orthographic projection.
    const float near_d = -hi.z - depth_margin;
    const float far_d = -lo.z + depth_margin;

    // Maps depth to 0..1, as WebGPU expects: z = -near_d gives 0 and z = -far_d gives 1.
    const Mat4 projection = Mat4::from_columns(
        {2.0f / (right - left), 0.0f, 0.0f, 0.0f}, {0.0f, 2.0f / (top - bottom), 0.0f, 0.0f},
        {0.0f, 0.0f, 1.0f / (near_d - far_d), 0.0f},
        {-(right + left) / (right - left), -(top + bottom) / (top - bottom), near_d / (near_d - far_d), 1.0f});

    CsmCascadeData cascade;
    cascade.light_projection = projection;
    cascade.light_view_proj = projection * light_view;
    // These are the slice's camera distances, not the light-space near_d and far_d.
    cascade.near_distance = dn;
    cascade.far_distance = df;
    cascade.texel_size = texel;
    cascade._padding = 0.0f;
    return cascade;
}

void update_cascade_uniforms(CsmUniforms& uniforms, const CsmConfig& config, const Mat4& view,
                             const Mat4& projection, Vec3 light_direction, float near_plane, float far_plane) {
    const std::vector<float> splits = split_distances(config, near_plane, far_plane);
    const Mat4 light_view = light_view_matrix(light_direction);

    uniforms.light_direction = {light_direction.x, light_direction.y, light_direction.z, 0.0f};
    uniforms.light_view = light_view;
    uniforms.cascade_count = config.cascade_count;
    uniforms.pcf_kernel_size = config.pcf_kernel_size;
    uniforms.depth_bias = config.depth_bias;
    uniforms.slope_bias = config.slope_bias;
    uniforms.shadow_map_size = static_cast<float>(config.shadow_map_size);
    uniforms.debug_mode = config.debug_mode;
    uniforms.evsm_positive_exp = clamp_evsm_exponent(config.evsm_positive_exp);
    uniforms.evsm_negative_exp = clamp_evsm_exponent(config.evsm_negative_exp);
    uniforms.peter_panning_offset = config.peter_panning_offset;
    uniforms.cascade_blend_range = config.cascade_blend_range;

    const Mat4 inverse_view_proj = inverse(projection * view);
    // The block holds four cascades; the count was checked at creation.
    const std::uint32_t count = std::min<std::uint32_t>(config.cascade_count, 4);
    // Also stops at the end of the splits. Entries past the count keep their former contents. The
    // camera's full far plane is passed even when the shadow distance is shorter, because the
    // depth conversion has to match the camera projection.
    for (std::uint32_t i = 0; i < count && i + 1 < splits.size(); ++i) {
        uniforms.cascades[i] = compute_cascade(config.shadow_map_size, config.stabilize_cascades, i, splits,
                                               far_plane, inverse_view_proj, light_view);
    }
}

}  // namespace qv::render::shadows
