// Times both BVH builders on a large synthetic mesh: a wavy height-field
// surface (like terrain) of N triangles, N given on the command line
// (default one million).
//
//   build/bench/quarvex_bench_bvh_build [triangles]
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mesh/bvh/build.hpp"
#include "mesh/bvh/median_split_build.hpp"
#include "mesh/bvh/types.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "foundation/math/vector.hpp"

namespace {

// Sizes a square vertex grid so that its cells, two triangles each, can hold the count asked for,
// then stops filling at exactly that count. For 1000000 triangles: the square root of 500000 is
// 707.1, rounded up to 708 cells a side, so 709 vertices a side and room for 1002528 triangles.
// The surplus cells are simply left without indices.
qv::mesh::TriangleMesh height_field(std::size_t triangle_count) {
    const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(triangle_count) / 2.0))) + 1;
    qv::mesh::TriangleMesh mesh;
    mesh.positions.reserve(std::size_t{side} * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            mesh.positions.push_back({fx, 8.0f * std::sin(fx * 0.05f) * std::cos(fy * 0.03f), fy});
        }
    for (std::uint32_t y = 0; y + 1 < side && mesh.triangle_count() < triangle_count; ++y)
        for (std::uint32_t x = 0; x + 1 < side && mesh.triangle_count() < triangle_count; ++x) {
            // The cell's corners: b is the next vertex after a in the row, c is one row further
            // on, d is across from a. Both triangles share the diagonal from a to d.
            const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, d});
            // The loop conditions are tested once a cell, so an odd count needs its own test here,
            // or the mesh would end one triangle over.
            if (mesh.triangle_count() < triangle_count) mesh.indices.insert(mesh.indices.end(), {a, d, c});
        }
    return mesh;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const qv::mesh::TriangleMesh mesh = height_field(count);
    const auto vertex = [&](std::uint32_t index) {
        const std::array<float, 3>& p = mesh.positions[index];
        return qv::foundation::math::Vec3{p[0], p[1], p[2]};
    };
    // build_bvh takes a list of triangles while build_bvh_cpu takes the indexed mesh. The list is
    // unpacked here, before the clock starts, so this work is in neither figure.
    std::vector<qv::mesh::bvh::Triangle> triangles;
    triangles.reserve(mesh.triangle_count());
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t)
        triangles.push_back({vertex(mesh.indices[3 * t]), vertex(mesh.indices[3 * t + 1]), vertex(mesh.indices[3 * t + 2])});

    // The first time printed is the builder's own, from its stats; the wall time is measured in
    // main around the whole call.
    const auto report = [](const char* name, const qv::mesh::bvh::BvhBuildStats& stats, double wall_ms) {
        std::printf("%-28s %9u triangles  %9u nodes  depth %2u  %.2f per leaf  %10.1f ms (wall %.1f ms)\n", name,
                    stats.triangle_count, stats.node_count, stats.max_depth,
                    static_cast<double>(stats.mean_triangles_per_leaf), static_cast<double>(stats.build_time_ms),
                    wall_ms);
    };

    auto started = std::chrono::steady_clock::now();
    const auto sah = qv::mesh::bvh::build_bvh(triangles, qv::mesh::bvh::BuildOptions{});
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (!sah.ok()) {
        std::fprintf(stderr, "%s\n", sah.error().full_text().c_str());
        return 1;
    }
    report("build_bvh (SAH)", sah->stats, wall);

    started = std::chrono::steady_clock::now();
    const auto median = qv::mesh::bvh::build_bvh_cpu(mesh);
    wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (!median.ok()) {
        std::fprintf(stderr, "%s\n", median.error().full_text().c_str());
        return 1;
    }
    report("build_bvh_cpu (median)", median->stats, wall);
    return 0;
}
