// The five settings of a clipmap: how many rings surround the centre block,
// how fine the rings and the block are, how deep skirts hang and over which
// outer fraction of a ring vertices morph towards the next coarser ring.
#pragma once

#include <cstdint>

namespace qv::terrain::clipmap {

struct ClipmapConfig {
    std::uint32_t ring_count = 4;
    // Cells across both bands of a ring (each side band is half of it).
    std::uint32_t ring_resolution = 64;
    // Cells across the centre block.
    std::uint32_t center_resolution = 64;
    float skirt_depth = 10.0f;
    // Outer fraction of each ring over which vertices morph, in [0, 1].
    float morph_range = 0.3f;

    bool operator==(const ClipmapConfig&) const = default;
};

}  // namespace qv::terrain::clipmap
