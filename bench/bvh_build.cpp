// Times both BVH builders on a large synthetic mesh: a wavy height-field
// surface (like terrain) of N triangles, N given on the command line
// (default one million).
//
//   build/bench/quarvex_bench_bvh_build [triangles]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mesh/bvh/build.hpp"
#include "mesh/bvh/median_split_build.hpp"

namespace {

qv::mesh::bvh::MeshCPU height_field(std::size_t triangle_count) {
    const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(triangle_count) / 2.0))) + 1;
    qv::mesh::bvh::MeshCPU mesh;
    mesh.vertices.reserve(std::size_t{side} * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            mesh.vertices.push_back({fx, 8.0f * std::sin(fx * 0.05f) * std::cos(fy * 0.03f), fy});
        }
    for (std::uint32_t y = 0; y + 1 < side && mesh.triangles.size() < triangle_count; ++y)
        for (std::uint32_t x = 0; x + 1 < side && mesh.triangles.size() < triangle_count; ++x) {
            const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            mesh.triangles.push_back({a, b, d});
            if (mesh.triangles.size() < triangle_count) mesh.triangles.push_back({a, d, c});
        }
    return mesh;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const qv::mesh::bvh::MeshCPU mesh = height_field(count);
    std::vector<qv::mesh::bvh::Triangle> triangles;
    triangles.reserve(mesh.triangles.size());
    for (const auto& t : mesh.triangles)
        triangles.push_back({mesh.vertices[t[0]], mesh.vertices[t[1]], mesh.vertices[t[2]]});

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
