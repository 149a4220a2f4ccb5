// Times the validity check of polygon sets on two jagged star polygons of N
// vertices each (N on the command line, default three thousand): each star
// alone, the pair as one set, and an overlay of the two (which checks both
// operands and its result).
//
//   build/bench/quarvex_bench_overlay_validity [vertices]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "vector/overlay/driver/overlay.hpp"
#include "vector/overlay/validity/validity.hpp"

namespace {

using qv::vector::overlay::BooleanOp;
using qv::vector::overlay::Point;
using qv::vector::overlay::Polygon;
using qv::vector::overlay::Ring;
namespace validity = qv::vector::overlay::validity;

constexpr double kStep = 0x1p-20;

double on_grid(double v) { return std::nearbyint(v / kStep) * kStep; }

// A closed star-shaped ring of n vertices around (cx, 0.5) whose radius
// jumps at random from vertex to vertex.
Ring jagged_star(std::size_t n, double cx, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> radius(0.3, 0.45);
    Ring ring;
    for (std::size_t k = 0; k < n; ++k) {
        const double angle = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n);
        const double r = radius(rng);
        ring.push_back({on_grid(cx + r * std::cos(angle)), on_grid(0.5 + r * std::sin(angle))});
    }
    ring.push_back(ring.front());
    return ring;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void time_check(const char* name, const std::vector<Polygon>& polygons) {
    const auto start = std::chrono::steady_clock::now();
    const validity::ValidityReport report = validity::is_valid_polygonal(polygons);
    std::printf("%-32s %s (%zu reasons)  %9.4f s\n", name, report.valid ? "valid  " : "invalid",
                report.reasons.size(), seconds_since(start));
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::mt19937_64 rng(1);
    const std::vector<Polygon> a = {{jagged_star(n, 0.45, rng), {}}};
    const std::vector<Polygon> b = {{jagged_star(n, 0.55, rng), {}}};
    time_check("validity of one star", a);
    time_check("validity of both (overlapping)", {a[0], b[0]});

    const auto start = std::chrono::steady_clock::now();
    const auto result = qv::vector::overlay::overlay(a, b, BooleanOp::Union);
    const double overlay_s = seconds_since(start);
    if (!result) {
        std::printf("overlay failed: %s\n", result.error().message.c_str());
        return 1;
    }
    std::printf("%-32s %zu polygons  %9.4f s\n", "overlay (union)", result->geometry.polygons.size(), overlay_s);
    time_check("validity of the union", result->geometry.polygons);
    const auto inter = qv::vector::overlay::overlay(a, b, BooleanOp::Intersection);
    if (inter) time_check("validity of the intersection", inter->geometry.polygons);
    return 0;
}
