// Times the overlay's intersection sweep and snap rounding on N segments (N
// on the command line, default ten thousand) in four layouts, beside a
// pairing of every segment with every other for the first.
//
//   build/bench/quarvex_bench_overlay_sweep [segments]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "vector/overlay/sweep/sweep.hpp"

namespace {

using qv::vector::overlay::model::Point;
using qv::vector::overlay::model::Segment;
namespace sweep = qv::vector::overlay::sweep;

constexpr double kStep = 0x1p-20;

double on_grid(double v) { return std::nearbyint(v / kStep) * kStep; }

// Short segments of random direction in the unit square.
std::vector<Segment> scattered(std::size_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Segment> out;
    while (out.size() < n) {
        const Point a{on_grid(unit(rng)), on_grid(unit(rng))};
        const Point b{on_grid(a.x + (unit(rng) - 0.5) * 0.02), on_grid(a.y + (unit(rng) - 0.5) * 0.02)};
        if (a.x != b.x || a.y != b.y) out.push_back({a, b});
    }
    return out;
}

// The edges of two star-shaped rings of n/2 vertices each, offset so that
// their boundaries cross many times: what two polygon operands look like.
std::vector<Segment> two_rings(std::size_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> radius(0.3, 0.45);
    std::vector<Segment> out;
    for (const double cx : {0.45, 0.55}) {
        const std::size_t m = n / 2;
        std::vector<Point> ring;
        for (std::size_t k = 0; k < m; ++k) {
            const double angle = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(m);
            const double r = radius(rng);
            ring.push_back({on_grid(cx + r * std::cos(angle)), on_grid(0.5 + r * std::sin(angle))});
        }
        for (std::size_t k = 0; k < m; ++k) out.push_back({ring[k], ring[(k + 1) % m]});
    }
    return out;
}

// Long, slightly tilted segments spanning the whole width at distinct
// heights: every one is active with every other, none shares a height.
std::vector<Segment> comb(std::size_t n) {
    std::vector<Segment> out;
    for (std::size_t k = 0; k < n; ++k) {
        const double y = on_grid(static_cast<double>(k) / static_cast<double>(n));
        out.push_back({{0.0, y}, {1.0, y + kStep}});
    }
    return out;
}

// Long parallel diagonals side by side: every pair is active together and
// shares heights, but none meets another.
std::vector<Segment> parallel_diagonals(std::size_t n) {
    std::vector<Segment> out;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = on_grid(static_cast<double>(k) / static_cast<double>(n));
        out.push_back({{x, 0.0}, {x + 1.0, 1.0}});
    }
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void time_layout(const char* name, const std::vector<Segment>& segments) {
    auto start = std::chrono::steady_clock::now();
    const std::size_t meeting_count = sweep::meetings(segments).size();
    const double meet_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    const auto atomic = sweep::snap_rounded_atomic_segments(segments, kStep);
    const double snap_s = seconds_since(start);
    std::printf("%-20s %7zu segments  %8zu meetings  %8zu pieces  sweep %8.4f s  sweep+snap rounding %8.4f s\n",
                name, segments.size(), meeting_count, atomic ? atomic->size() : 0, meet_s, snap_s);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::mt19937_64 rng(1);
    const std::vector<Segment> short_ones = scattered(n, rng);
    time_layout("scattered short", short_ones);
    time_layout("two polygon rings", two_rings(n, rng));
    time_layout("comb", comb(n));
    time_layout("parallel diagonals", parallel_diagonals(n));

    const auto start = std::chrono::steady_clock::now();
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < short_ones.size(); ++i)
        for (std::size_t j = i + 1; j < short_ones.size(); ++j)
            pairs += !sweep::intersections(short_ones[i], short_ones[j]).empty();
    std::printf("every pair, scattered short: %zu meetings in %.4f s\n", pairs, seconds_since(start));
    return 0;
}
