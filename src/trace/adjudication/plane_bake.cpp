/*
 * Bakes the ground's maps in two passes over the same texel grid. The first finds, for each texel,
 * the weighted share of open sky, whether the sun reaches it and the radiance it gives off. The
 * second shoots the same directions again, shades the sphere points they hit and adds up their
 * light; that shading looks up the first pass's radiance, so the first pass has to be complete
 * before the second starts. Within a pass the rows are independent and may run on several threads,
 * since they share only data that is read.
 */
#include "trace/adjudication/plane_bake.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/work/thread_pool.hpp"

namespace qv::trace::adjudication::plane_bake {
namespace {

constexpr float kGoldenAngle = 2.3999632f;
constexpr float kPi = std::numbers::pi_v<float>;
// Serves both as the smallest ray distance that counts and as the offset that lifts shadow-ray
// origins off their surface.
constexpr float kRayEpsilon = 0.001f;
constexpr std::uint32_t kOccluders = 3;  // spheres 0 to 2; entry 3 is the ground's material

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 mul(const Vec3& a, const Vec3& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The vector must not have zero length: the division would then give NaN, which would spread into
// the texel being computed.
Vec3 normalize(const Vec3& v) {
    const float length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

// What every texel of one scene shares.
struct BakeLight {
    Vec3 to_sun{};        // L, towards the sun
    Vec3 sun{};           // Ls
    Vec3 ambient{};       // La
    Vec3 ambient_irradiance{};  // Ea = La π
    Vec3 ground_albedo{};  // Ap
    Vec3 plane_exit{};     // Eplane, the fully lit ground's exit
};

// plane_exit uses the same formula as the first pass with full sun and an occlusion of 1. With
// albedo 0.5, sun 3, elevation 0.8 and ambient 0.1 it is 0.5 * (2.4 + 0.314) / π, about 0.432.
BakeLight bake_light(const ReferenceSceneDesc& desc) {
    BakeLight b;
    b.to_sun = scale(reference_scene::unit_sun_direction(desc), -1.0f);
    b.sun = scale(desc.sun_color, desc.sun_intensity);
    b.ambient = desc.ambient_color;
    b.ambient_irradiance = scale(b.ambient, kPi);
    b.ground_albedo = desc.spheres[3].albedo;
    const float sun_elevation = std::max(b.to_sun[1], 0.0f);
    for (int c = 0; c < 3; ++c)
        b.plane_exit[c] = b.ground_albedo[c] * (b.sun[c] * sun_elevation + b.ambient_irradiance[c]) / kPi;
    return b;
}

// The step is 32 / 512 = 0.0625, so texel 0 is centred at -15.96875 and texel 511 at 15.96875.
// plane_exit_at maps these centres back to the same indices.
Vec3 texel_centre(std::uint32_t i, std::uint32_t j) {
    const float step = kPlaneUvExtent / static_cast<float>(kBakeResolution);
    return {kPlaneUvMin + (static_cast<float>(i) + 0.5f) * step, 0.0f,
            kPlaneUvMin + (static_cast<float>(j) + 0.5f) * step};
}

// Runs row(j) for every texel row, spread over the workers in contiguous
// blocks; each row writes only its own texels, so the split changes no byte.
void for_each_row(std::size_t threads, const std::function<void(std::uint32_t)>& row) {
    const auto rows_from = [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t j = first; j < last; ++j) row(j);
    };
    if (threads > 1) {
        if (auto pool = gpu::work::ThreadPool::create(std::min<std::size_t>(threads, kBakeResolution)); pool.ok()) {
            const std::uint32_t blocks = static_cast<std::uint32_t>((*pool)->size()) * 4;
            // Rounded up so that the blocks cover every row. A pool of size 6 gives 24 blocks of
            // 22 rows, the last one starting at row 506 and cut to 6 rows.
            const std::uint32_t per_block = (kBakeResolution + blocks - 1) / blocks;
            std::vector<std::pair<std::uint32_t, gpu::work::JobTicket>> tickets;
            std::vector<std::uint32_t> left_over;
            for (std::uint32_t first = 0; first < kBakeResolution; first += per_block) {
                const std::uint32_t last = std::min(kBakeResolution, first + per_block);
                // The job holds rows_from by reference, so every ticket must be waited for before
                // this function returns.
                auto ticket = (*pool)->execute([&rows_from, first, last] { rows_from(first, last); });
                if (ticket.ok()) {
                    tickets.emplace_back(first, std::move(*ticket));
                } else {
                    left_over.push_back(first);
                }
            }
            // A refused job is done here; a job that failed is done again
            // here (rows are pure, so redoing one changes nothing).
            for (auto& [first, ticket] : tickets)
                if (!ticket.wait().ok()) left_over.push_back(first);
            for (std::uint32_t first : left_over) rows_from(first, std::min(kBakeResolution, first + per_block));
            return;
        }
    }
    // Reached with a thread count of 0 or 1, and also when the pool could not be created.
    rows_from(0, kBakeResolution);
}

}  // namespace

const std::array<HemisphereDirection, kBakeRays>& hemisphere_directions() {
    static const std::array<HemisphereDirection, kBakeRays> directions = [] {
        std::array<HemisphereDirection, kBakeRays> out{};
        for (std::uint32_t k = 0; k < kBakeRays; ++k) {
            // The half step keeps cos θ strictly between 0 and 1, from about 0.9987 at k = 0 down
            // to about 0.0013 at k = 383, so no direction lies in the ground plane.
            const float cos_theta = 1.0f - (static_cast<float>(k) + 0.5f) / static_cast<float>(kBakeRays);
            const float phi = static_cast<float>(k) * kGoldenAngle;
            const float sin_theta = std::sqrt(1.0f - cos_theta * cos_theta);
            out[k] = {{sin_theta * std::cos(phi), cos_theta, sin_theta * std::sin(phi)}, cos_theta};
        }
        return out;
    }();
    return directions;
}

std::optional<SphereHit> ray_hit_sphere(const ReferenceSceneDesc& desc, const Vec3& origin, const Vec3& dir,
                                        std::optional<std::uint32_t> excluded) {
    std::optional<SphereHit> best;
    for (std::uint32_t s = 0; s < kOccluders; ++s) {
        if (excluded && *excluded == s) continue;
        const auto& sphere = desc.spheres[s];
        const Vec3 oc = sub(origin, sphere.center);
        // The quadratic is solved without its leading coefficient, so dir must have unit length.
        // From 5 units away, straight at a sphere of radius 1, b is -5, disc is 1 and the near
        // root is 4.
        const float b = dot(oc, dir);
        const float disc = b * b - (dot(oc, oc) - sphere.radius * sphere.radius);
        // Written as a negation so that a NaN is skipped along with misses and tangent rays.
        if (!(disc > 0.0f)) continue;
        const float t = -b - std::sqrt(disc);
        if (t > kRayEpsilon && (!best || t < best->t)) best = SphereHit{s, t};
    }
    return best;
}

bool ray_blocked_by_sphere(const ReferenceSceneDesc& desc, const Vec3& origin, const Vec3& dir) {
    for (std::uint32_t s = 0; s < kOccluders; ++s) {
        const auto& sphere = desc.spheres[s];
        const Vec3 oc = sub(origin, sphere.center);
        const float b = dot(oc, dir);
        const float disc = b * b - (dot(oc, oc) - sphere.radius * sphere.radius);
        // Tests the far root, not the near one. A ray starting 0.0005 in front of a unit sphere
        // and aimed at its centre has roots 0.0005 and 2.0005; the near one is too short to count,
        // but the far one marks it blocked.
        if (disc > 0.0f && -b + std::sqrt(disc) > kRayEpsilon) return true;
    }
    return false;
}

float diffuse_weight(const ReferenceSceneDesc& desc, const Vec3& p, const Vec3& wi) {
    const Vec3 v = normalize(sub(desc.cam_origin, p));
    const Vec3 h = normalize(add(wi, v));
    const float vh = std::clamp(dot(v, h), 0.0f, 1.0f);
    // Facing directions (vh = 1) give the largest weight, 0.96; vh = 0.5 gives 1 - (0.04 + 0.96 *
    // 0.03125) = 0.93, and vh = 0 gives 0.
    const float m = 1.0f - vh;
    return 1.0f - (0.04f + 0.96f * (m * m * m * m * m));
}

Vec3 plane_exit_at(const LocalExit& local, const Vec3& q) {
    const float res = static_cast<float>(kBakeResolution);
    const float last = res - 1.0f;
    // The clamp has to come before the cast, because converting a negative float to an unsigned
    // integer is undefined. A coordinate of 0 gives texel 256, and 16 gives 512, clamped to 511.
    const auto texel = [&](float w) {
        return static_cast<std::uint32_t>(std::clamp((w - kPlaneUvMin) / kPlaneUvExtent * res, 0.0f, last));
    };
    return local.exit[std::size_t{texel(q[2])} * kBakeResolution + texel(q[0])];
}

Vec3 sphere_exit_radiance(const ReferenceSceneDesc& desc, const LocalExit& local, const Vec3& hit, const Vec3& n,
                          std::uint32_t index) {
    const BakeLight light = bake_light(desc);
    const float ndl = std::max(dot(n, light.to_sun), 0.0f);
    float vs = 1.0f;
    // The sphere itself is excluded from its own shadow test, and points facing away from the sun
    // skip the ray because ndl already removes their sun term.
    if (ndl > 0.0f && ray_hit_sphere(desc, add(hit, scale(n, kRayEpsilon)), light.to_sun, index)) vs = 0.0f;
    const float sky_share = std::clamp(0.5f + 0.5f * n[1], 0.0f, 1.0f);
    const float t = n[1] < -0.001f ? hit[1] / -n[1] : 0.0f;
    const Vec3 below = sub(hit, scale(n, std::min(t, 6.0f)));
    const Vec3 ground = plane_exit_at(local, {below[0], 0.0f, below[2]});
    // Blends the looked-up texel with the fully lit ground by height: at height 1 the texel counts
    // 0.6, below 0.75 it stays at 0.85, and above 1.45 at 0.15.
    const float fill = std::clamp(1.6f - hit[1], 0.15f, 0.85f);
    const float ground_share = std::clamp(0.5f - 0.5f * n[1], 0.0f, 1.0f);
    const Vec3& albedo = desc.spheres[index].albedo;
    Vec3 out{};
    for (int c = 0; c < 3; ++c) {
        const float e_sky = light.ambient[c] * kPi * sky_share;
        const float seen = ground[c] * fill + light.plane_exit[c] * (1.0f - fill);
        const float e_plane = seen * kPi * ground_share * 0.9f;
        out[c] = albedo[c] * (light.sun[c] * ndl * vs + e_sky + e_plane) / kPi;
    }
    return out;
}

std::uint8_t srgb_byte(float linear) {
    const float v = std::clamp(linear, 0.0f, 1.0f);
    // A linear 0.5 encodes to about 0.735 and becomes byte 188; 0.002 takes the straight segment
    // and becomes 7.
    const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(255.0f * s));
}

LocalExit bake_local_exit(const ReferenceSceneDesc& desc, std::size_t threads) {
    const BakeLight light = bake_light(desc);
    const auto& directions = hemisphere_directions();
    LocalExit local;
    // All three arrays get their full size before the rows start, so workers write to separate
    // elements and nothing reallocates under them.
    local.occlusion.assign(kBakeTexels, 0.0f);
    local.sun_visibility.assign(kBakeTexels, 0.0f);
    local.exit.assign(kBakeTexels, Vec3{});
    const float sun_elevation = std::max(light.to_sun[1], 0.0f);
    for_each_row(threads, [&](std::uint32_t j) {
        for (std::uint32_t i = 0; i < kBakeResolution; ++i) {
            const Vec3 p = texel_centre(i, j);
            float w_sky = 0.0f;
            for (const HemisphereDirection& d : directions)
                if (!ray_blocked_by_sphere(desc, p, d.d)) w_sky += d.cos_theta * diffuse_weight(desc, p, d.d);
            // The 384 cosines add up to 192, so the factor 2 / 384 would turn an unweighted open
            // sky into exactly 1. The Fresnel weight keeps the real value at or below about 0.96.
            const float occ = 2.0f * w_sky / static_cast<float>(kBakeRays);
            const float vs = ray_blocked_by_sphere(desc, add(p, {0.0f, kRayEpsilon, 0.0f}), light.to_sun) ? 0.0f : 1.0f;
            const std::size_t k = std::size_t{j} * kBakeResolution + i;
            local.occlusion[k] = occ;
            local.sun_visibility[k] = vs;
            for (int c = 0; c < 3; ++c)
                local.exit[k][c] = light.ground_albedo[c] *
                                   (light.sun[c] * sun_elevation * vs + light.ambient_irradiance[c] * occ) / kPi;
        }
    });
    return local;
}

PlaneBake bake_plane_indirect(const ReferenceSceneDesc& desc, std::size_t threads) {
    PlaneBake bake;
    bake.local = bake_local_exit(desc, threads);
    const BakeLight light = bake_light(desc);
    const auto& directions = hemisphere_directions();
    bake.occlusion.assign(kBakeTexels, 0);
    bake.emissive.assign(kBakeTexels * 4, 0);
    bake.radiance.assign(kBakeTexels * 4, 0);
    for_each_row(threads, [&](std::uint32_t j) {
        for (std::uint32_t i = 0; i < kBakeResolution; ++i) {
            const Vec3 p = texel_centre(i, j);
            Vec3 bounce{};
            for (const HemisphereDirection& d : directions) {
                const auto hit = ray_hit_sphere(desc, p, d.d);
                // A direction that meets no sphere adds no bounce; its sky light is already in the
                // first pass's occlusion.
                if (!hit) continue;
                const Vec3 h = add(p, scale(d.d, hit->t));
                const Vec3 n = normalize(sub(h, desc.spheres[hit->index].center));
                const Vec3 exit = sphere_exit_radiance(desc, bake.local, h, n, hit->index);
                const float w = d.cos_theta * diffuse_weight(desc, p, d.d);
                for (int c = 0; c < 3; ++c) bounce[c] += exit[c] * w;
            }
            const std::size_t k = std::size_t{j} * kBakeResolution + i;
            // Occlusion is stored linearly, unlike the two colour maps: 0.96 becomes byte 245.
            bake.occlusion[k] = static_cast<std::uint8_t>(
                std::lround(std::clamp(bake.local.occlusion[k], 0.0f, 1.0f) * 255.0f));
            for (int c = 0; c < 3; ++c) {
                // Same normalisation as the sky sum, with the π of the hemisphere integral
                // cancelled by the Lambertian 1 / π.
                const float em = light.ground_albedo[c] * bounce[c] * (2.0f / static_cast<float>(kBakeRays));
                bake.emissive[k * 4 + c] = srgb_byte(em);
                // The sum is taken in linear light and encoded afterwards; adding two sRGB bytes
                // would give a different colour.
                bake.radiance[k * 4 + c] = srgb_byte(bake.local.exit[k][c] + em);
            }
            bake.emissive[k * 4 + 3] = 255;
            bake.radiance[k * 4 + 3] = 255;
        }
    });
    return bake;
}

PlaneBake bake_plane_indirect(const ReferenceSceneDesc& desc) {
    // hardware_concurrency may return 0 when the count is unknown, so at least one thread is
    // assumed.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return bake_plane_indirect(desc, std::min<std::size_t>(cores, 8));
}

}  // namespace qv::trace::adjudication::plane_bake
