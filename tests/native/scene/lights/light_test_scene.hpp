// The light pass tests' scene, built on the host: a camera, a floor (the
// plane y = 0) and an optional box, ray cast pixel by pixel into a G-buffer
// (albedo, encoded normal, depth) that the passes read, together with what
// each pixel shows, so that the tests can predict lit pixels from geometry.
// Set QV_TEST_PNG_DIR to a folder to have every drawn target saved there as
// <name>.png for a look.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/lights/light_matrices.hpp"
#include "support/test_pictures.hpp"

namespace qv::scene::lights::testing {

struct Camera {
    Mat4 view = kIdentity;
    Mat4 proj = kIdentity;
    Mat4 view_proj = kIdentity;
    Mat4 inv_view_proj = kIdentity;
    Vec3 eye{};
};

inline Camera make_camera(const Vec3& eye, const Vec3& target, const Vec3& up, float fov_deg) {
    Camera c;
    c.eye = eye;
    c.view = look_at_any_up(eye, target, up);
    c.proj = perspective(fov_deg * kRadiansPerDegree, 1.0f, 0.5f, 60.0f);
    c.view_proj = multiply(c.proj, c.view);
    c.inv_view_proj = *foundation::math::inverse_pivoted(c.view_proj);
    return c;
}

struct Box {
    Vec3 min, max;
};

// What one pixel shows.
struct Hit {
    bool hit = false;
    Vec3 position{};
    Vec3 normal{0, 1, 0};
    float depth = 1.0f;
};

struct GBufferImage {
    std::uint32_t size = 0;
    std::vector<Hit> hits;              // row by row from the top
    std::vector<std::uint8_t> albedo;   // RGBA8
    std::vector<float> normal;          // RGBA32F, n * 0.5 + 0.5
    std::vector<float> depth;           // R32F
    const Hit& at(std::uint32_t x, std::uint32_t y) const { return hits[y * size + x]; }
};

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline Vec3 normalize(const Vec3& a) { return scale(a, 1.0f / length(a)); }

inline Vec3 unproject(const Camera& c, float ndc_x, float ndc_y, float depth) {
    const Vec4 h = transform(c.inv_view_proj, {ndc_x, ndc_y, depth, 1});
    return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
}

// The pixel (continuous coordinates, 0 at the top-left corner) a point lands on.
inline std::array<float, 2> pixel_of(const Camera& c, const Vec3& p, std::uint32_t size) {
    const Vec4 clip = transform(c.view_proj, {p[0], p[1], p[2], 1});
    return {(clip[0] / clip[3] * 0.5f + 0.5f) * size, (0.5f - clip[1] / clip[3] * 0.5f) * size};
}

// Casts every pixel centre against the floor and the box; the albedo is
// stored as bytes, so `albedo_byte` / 255 is what the passes read.
inline GBufferImage cast_gbuffer(const Camera& c, std::uint32_t size, std::optional<Box> box,
                                 std::uint8_t albedo_byte) {
    GBufferImage g;
    g.size = size;
    g.hits.resize(size * size);
    g.albedo.assign(size * size * 4, 0);
    g.normal.assign(size * size * 4, 0.5f);
    g.depth.assign(size * size, 1.0f);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
            const float nx = (x + 0.5f) / size * 2 - 1, ny = 1 - (y + 0.5f) / size * 2;
            const Vec3 origin = unproject(c, nx, ny, 0), far_point = unproject(c, nx, ny, 1);
            const Vec3 dir = sub(far_point, origin);
            float best = 2.0f;  // along origin + t dir, t in [0, 1]
            Vec3 normal{0, 1, 0};
            if (dir[1] < 0) {
                const float t = -origin[1] / dir[1];
                if (t >= 0 && t < best) best = t;
            }
            if (box) {
                float t0 = 0, t1 = 1;
                int axis = -1;
                float sign = 1;
                bool inside = true;
                for (int k = 0; k < 3 && inside; ++k) {
                    if (std::fabs(dir[k]) < 1e-12f) {
                        inside = origin[k] >= box->min[k] && origin[k] <= box->max[k];
                        continue;
                    }
                    float a = (box->min[k] - origin[k]) / dir[k], b = (box->max[k] - origin[k]) / dir[k];
                    const float entering_sign = a < b ? -1.0f : 1.0f;
                    if (a > b) std::swap(a, b);
                    if (a > t0) {
                        t0 = a;
                        axis = k;
                        sign = entering_sign;
                    }
                    t1 = std::min(t1, b);
                    inside = t0 <= t1;
                }
                if (inside && axis >= 0 && t0 < best) {
                    best = t0;
                    normal = {0, 0, 0};
                    normal[axis] = sign;
                }
            }
            if (best > 1.0f) continue;
            Hit& h = g.hits[y * size + x];
            h.hit = true;
            h.position = add(origin, scale(dir, best));
            h.normal = normal;
            const Vec4 clip = transform(c.view_proj, {h.position[0], h.position[1], h.position[2], 1});
            h.depth = clip[2] / clip[3];
            const std::size_t i = y * size + x;
            for (int k = 0; k < 3; ++k) {
                g.albedo[i * 4 + k] = albedo_byte;
                g.normal[i * 4 + k] = normal[k] * 0.5f + 0.5f;
            }
            g.albedo[i * 4 + 3] = 255;
            g.depth[i] = h.depth;
        }
    return g;
}

inline void save_for_a_look(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t size) {
    ::qv::testing::save_test_png(name, rgba, size, size);
}

// A byte of the RGBA8Unorm target for a linear value.
inline int to_byte(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace qv::scene::lights::testing
