// Times the validity check of polygon sets on two jagged star polygons of N
// vertices each (N on the command line, default three thousand): each star
// alone, the pair as one set, and overlays of the two (which check both
// operands and their result). Once with vertices on a coarse grid and
// radii in a narrow range, once with vertices anywhere and radii that jump
// further.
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

using qv::vector::overlay::model::BooleanOp;
using qv::vector::overlay::model::Point;
using qv::vector::overlay::model::Polygon;
using qv::vector::overlay::model::Ring;
namespace validity = qv::vector::overlay::validity;

constexpr double kStep = 0x1p-20;

double on_grid(double v) { return std::nearbyint(v / kStep) * kStep; }

struct Layout {
    const char* name;
    double low_radius;
    bool on_grid;
};

// A closed star-shaped ring of n vertices around (cx, 0.5) whose radius
// jumps at random from vertex to vertex.
Ring jagged_star(std::size_t n, double cx, const Layout& layout, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> radius(layout.low_radius, 0.45);
    Ring ring;
    for (std::size_t k = 0; k < n; ++k) {
        const double angle = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n);
        const double r = radius(rng);
        const Point p{cx + r * std::cos(angle), 0.5 + r * std::sin(angle)};
        ring.push_back(layout.on_grid ? Point{on_grid(p.x), on_grid(p.y)} : p);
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
    std::printf("  %-32s %s (%zu reasons)  %9.4f s\n", name, report.valid ? "valid  " : "invalid",
                report.reasons.size(), seconds_since(start));
}

void time_layout(const Layout& layout, std::size_t n) {
    std::printf("%s, %zu vertices each\n", layout.name, n);
    std::mt19937_64 rng(1);
    const std::vector<Polygon> a = {{jagged_star(n, 0.45, layout, rng), {}}};
    const std::vector<Polygon> b = {{jagged_star(n, 0.55, layout, rng), {}}};
    time_check("validity of one star", a);
    time_check("validity of both (overlapping)", {a[0], b[0]});
    for (const auto& [op, op_name] : {std::pair{BooleanOp::Union, "union"}, std::pair{BooleanOp::Intersection, "intersection"}}) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = qv::vector::overlay::driver::overlay(a, b, op);
        const double overlay_s = seconds_since(start);
        if (!result) {
            std::printf("  overlay (%s) failed: %s\n", op_name, result.error().message.c_str());
            continue;
        }
        std::printf("  overlay (%-12s) %5zu polygons %11.4f s\n", op_name, result->geometry.polygons.size(), overlay_s);
        time_check("  validity of its result", result->geometry.polygons);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    time_layout({"grid stars, radii 0.3 to 0.45", 0.3, true}, n);
    time_layout({"free stars, radii 0.1 to 0.45", 0.1, false}, n);
    return 0;
}
