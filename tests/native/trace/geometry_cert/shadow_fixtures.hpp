// Small terrains, an overhead camera and a small-stack runner shared by the
// shadow-boundary tests.
#pragma once

#include <pthread.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "trace/geometry_cert/scene_slice.hpp"

namespace shadow_fixtures {

namespace gc = qv::trace::geometry_cert;

// Runs `body` on a thread with a 256 KiB stack, so that any recursion on
// the input's depth would overflow it.
inline void on_small_stack(const std::function<void()>& body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto* task = const_cast<std::function<void()>*>(&body);
    pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            (*static_cast<std::function<void()>*>(p))();
            return nullptr;
        },
        task);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Heights h(col, row) of a cols x rows grid at unit spacing from (x0, z0).
struct Grid {
    std::vector<double> heights;
    gc::Dem dem;

    Grid(std::uint64_t cols, std::uint64_t rows, const std::function<double(std::uint64_t, std::uint64_t)>& h,
         double x0 = 0.0, double z0 = 0.0, double spacing = 1.0) {
        heights.resize(cols * rows);
        for (std::uint64_t r = 0; r < rows; ++r)
            for (std::uint64_t c = 0; c < cols; ++c) heights[c + r * cols] = h(c, r);
        dem = gc::Dem{heights, cols, rows, x0, z0, spacing, spacing};
    }
    Grid(const Grid&) = delete;
};

// A one-pixel camera looking straight down from (ox, oy, oz): the pixel's
// centre is the point below the eye, and its jitter footprint on ground at
// depth D is |x - ox| < D·half, |z - oz| < D·half.
inline gc::Camera overhead_camera(double ox, double oy, double oz, double half) {
    gc::Camera cam;
    cam.origin = {ox, oy, oz};
    cam.right = {1.0, 0.0, 0.0};
    cam.up = {0.0, 0.0, -1.0};
    cam.forward = {0.0, -1.0, 0.0};
    cam.fov_y = 1.0;
    cam.half_h = half;
    cam.half_w = half;
    cam.aspect = 1.0;
    cam.exposure = 1.0;
    cam.width = 1;
    cam.height = 1;
    return cam;
}

inline gc::SceneSlice slice_of(const gc::Dem& dem, double line, std::array<double, 3> sun, const gc::Camera& cam,
                               std::uint8_t axis_flag = 0) {
    gc::SceneSlice s;
    s.dem = dem;
    s.line_coord = line;
    s.sun_dir = sun;
    s.camera = cam;
    s.t_min = gc::kCertifiedTMin;
    s.t_max = gc::kCertifiedTMax;
    s.normal_offset = gc::kCertifiedNormalOffset;
    s.axis_flag = axis_flag;
    return s;
}

// The receiver-cell context of cell (col, row) on a slice along x at z = line.
inline gc::SliceContext context_of(const gc::Dem& dem, std::uint64_t col, std::uint64_t row, double line,
                                   std::array<double, 3> sun, const gc::Camera& cam, std::uint8_t axis_flag = 0) {
    gc::SliceContext ctx;
    ctx.dem = dem;
    ctx.col = col;
    ctx.row = row;
    ctx.line_coord = line;
    const gc::Cell cell = dem.cell(col, row).value();
    const gc::Iv b0 = axis_flag == 0 ? cell.x0 : cell.z0;
    const double d = axis_flag == 0 ? dem.dx : dem.dz;
    ctx.s_lo = b0.lo;
    ctx.s_hi = gc::next_up(b0.hi + d);
    ctx.sun_dir = sun;
    ctx.t_min = gc::kCertifiedTMin;
    ctx.t_max = gc::kCertifiedTMax;
    ctx.normal_offset = gc::kCertifiedNormalOffset;
    ctx.camera = cam;
    ctx.axis_flag = axis_flag;
    return ctx;
}

// The sun in the west (towards -x), 26.6 degrees above the horizon.
inline constexpr std::array<double, 3> kSunWest{-1.0, 0.5, 0.0};
inline double flat_ground(std::uint64_t, std::uint64_t) { return 0.0; }
// A plateau of height 2 up to column 2, a steep ramp down to 0 at column 3:
// its crest x = 2 casts a shadow to x = 2 + (2 - 0.001) / 0.5 = 5.998.
inline double step_ground(std::uint64_t c, std::uint64_t) { return c <= 2 ? 2.0 : 0.0; }
// A pixel whose footprint covers x in (5.4, 6.4) around the step's boundary.
inline gc::Camera step_camera() { return overhead_camera(5.9, 10.0, 1.7, 0.05); }

inline bool contains(gc::Iv v, double x) { return v.lo <= x && x <= v.hi; }

}  // namespace shadow_fixtures
