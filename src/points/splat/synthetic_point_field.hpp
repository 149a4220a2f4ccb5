// A point page store whose index covers a large grid of square cells while
// its payload holds only a few template pages: the first cells get pages of
// random points, every later cell an index entry aliasing one of them,
// moved to the cell. The defaults describe about a billion points in 1 MiB
// of payload, a scene for exercising out-of-core paging.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/core/result.hpp"
#include "points/splat/page_store.hpp"

namespace qv::points::splat {

struct SyntheticPointField {
    std::uint32_t page_capacity = 4096;
    std::uint32_t template_pages = 16;
    std::array<std::uint32_t, 2> grid{496, 496};  // columns along x, rows along z
    float cell_size = 16.0f;
    Float3 origin{0.0f, 0.0f, 0.0f};  // the corner of cell (0, 0)
    float thickness = 1.5f;           // of the point slab above origin.y
    std::array<float, 4> hole{0.0f, 0.0f, 0.0f, 0.0f};  // x min, z min, x max, z max: cells left out
    std::uint32_t seed = 0;
};

// The generator's 32-bit mixer.
std::uint32_t synthetic_mix(std::uint32_t v) noexcept;

// The same arguments always give the same bytes. Refusals (Upload): "synthetic
// point field needs at least one template page and a non-empty grid",
// "synthetic point field cell size must be finite and > 0" (also for a
// negative or NaN thickness), a grid of 2^32 index entries or more (which
// no reader opens), the host-memory budget for the index (Budget), checked
// before any file is made; then the store writer's. A failure leaves a
// file already at `path` as it was.
Result<PageStoreSummary> write_synthetic_point_field(std::string_view path, const SyntheticPointField& field);

}  // namespace qv::points::splat
