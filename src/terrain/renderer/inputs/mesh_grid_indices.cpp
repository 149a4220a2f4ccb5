#include "terrain/renderer/inputs/mesh_grid_indices.hpp"

namespace qv::terrain::renderer {

std::vector<std::uint32_t> mesh_grid_indices(std::uint32_t cells) {
    std::vector<std::uint32_t> indices;
    indices.reserve(std::size_t{6} * cells * cells);
    for (std::uint32_t y = 0; y < cells; ++y) {
        const std::uint32_t row = y * cells;
        // Point x of the row's lower and upper edge.
        const auto lower = [&](std::uint32_t x) { return x < cells ? 6 * (row + x) : 6 * (row + x - 1) + 1; };
        const auto upper = [&](std::uint32_t x) { return x < cells ? 6 * (row + x) + 5 : 6 * (row + x - 1) + 2; };
        for (std::uint32_t x = 0; x < cells; ++x)
            indices.insert(indices.end(), {lower(x), lower(x + 1), upper(x + 1), lower(x), upper(x + 1), upper(x)});
    }
    return indices;
}

}  // namespace qv::terrain::renderer
