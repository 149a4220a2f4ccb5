#include "trace/inverse/edge_draw.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace qv::trace::inverse {

namespace {

class EdgeDrawStream {
public:
    explicit EdgeDrawStream(std::uint64_t state) : state_(state) {}

    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Unbiased in [0, n): draws below (2^64 - n) mod n are thrown away. An
    // empty range draws nothing and gives 0, which the caller's own range
    // check then refuses.
    std::uint64_t uniform(std::uint64_t n) {
        if (n == 0) return 0;
        const std::uint64_t threshold = (0 - n) % n;
        for (;;) {
            const std::uint64_t z = next();
            if (z >= threshold) return z % n;
        }
    }

private:
    std::uint64_t state_;
};

std::uint64_t edge_draw_key(std::uint32_t seed, const std::array<float, 3>& sun_dir) {
    const auto bits = [](float v) { return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(v)); };
    std::uint64_t h = std::rotl(static_cast<std::uint64_t>(seed) ^ 0xD1FFE1E03EA57A11ull, 17);
    h = std::rotl(h ^ bits(sun_dir[0]), 17);
    h = std::rotl(h ^ bits(sun_dir[1]), 17);
    return h ^ bits(sun_dir[2]);
}

}  // namespace

float edge_grid_origin(std::uint32_t points, float spacing) {
    return ((static_cast<float>(points) - 1.0f) * -0.5f) * spacing;
}

double edge_slice_coordinate(std::uint64_t draw, std::uint32_t points, float spacing) {
    const double origin = edge_grid_origin(points, spacing);
    const double extent = static_cast<double>(points - 1u) * static_cast<double>(spacing);
    const double unit = (static_cast<double>(draw >> 11) + 0.5) * 0x1p-53;
    double c = unit * extent + origin;
    // The half-step offset keeps the unit strictly inside (0, 1) only before
    // rounding: the largest draw rounds to exactly 1 and the smallest can
    // round onto the first line. A slice on a grid line would lie on a cell
    // edge, so such a coordinate takes the nearest double inside instead.
    const double first = origin, last = origin + extent;
    if (!(c > first)) c = std::nextafter(first, std::numeric_limits<double>::infinity());
    if (!(c < last)) c = std::nextafter(last, -std::numeric_limits<double>::infinity());
    return c;
}

Result<EdgeDraw> draw_edge_sample(const EdgeDrawDomain& domain) {
    if (domain.width == 0 || domain.height == 0 || domain.dem_w < 2 || domain.dem_h < 2)
        return unexpected(Error::render("inverse edge draw has an empty discrete domain"));
    const std::uint64_t pixels = static_cast<std::uint64_t>(domain.width) * domain.height;
    if (pixels > 0xFFFFFFFFull) return unexpected(Error::render("inverse event pixel index exceeds shader u32 range"));

    EdgeDrawStream stream(edge_draw_key(domain.seed, domain.sun_dir));
    EdgeDraw draw;
    draw.pixel = stream.uniform(pixels);
    draw.replicate = stream.uniform(domain.replicates);
    draw.frame = stream.uniform(domain.frames);
    draw.sample = stream.uniform(domain.spp == 0 ? 1u : domain.spp);
    const bool along_z = (stream.next() & 1u) != 0;
    draw.axis = along_z ? 1 : 0;
    const std::uint32_t points = along_z ? domain.dem_w : domain.dem_h;
    const float spacing = along_z ? domain.spacing[0] : domain.spacing[1];
    draw.c = edge_slice_coordinate(stream.next(), points, spacing);
    return draw;
}

}  // namespace qv::trace::inverse
