// One range of the index list still to be built, shared by both builders.
#pragma once

#include <cstdint>

#include "mesh/bvh/types.hpp"

namespace qv::mesh::bvh {

struct BuildRecord {
    // Union of the boxes of the range's triangles.
    BvhBounds bounds{};
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // The root is at depth 0.
    std::uint32_t depth = 0;
};

}  // namespace qv::mesh::bvh
