// Where the pieces of a flat clipmap lie: the centre block's half-extent,
// each ring's band and the coordinate lines of every ring at every level
// of detail, computed as the mesh generators compute them (bit for bit), so
// that a vertex can name the very vertices of the next coarser ring.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "terrain/clipmap/config.hpp"

namespace qv::terrain::renderer {

struct RingBand {
    float inner = 0.0f;
    float outer = 0.0f;
};

struct RingLines {
    std::vector<float> xs;
    std::vector<float> ys;
    // How close a coordinate must come to a line to lie on it.
    float tolerance = 0.0f;
};

class FlatClipmapShape {
public:
    FlatClipmapShape(const terrain::clipmap::ClipmapConfig& config, float terrain_extent, std::array<float, 2> center);

    const terrain::clipmap::ClipmapConfig& config() const noexcept { return config_; }
    std::array<float, 2> center() const noexcept { return center_; }
    float base_cell() const noexcept { return base_cell_; }
    // Half the centre block's width.
    float center_half_extent() const noexcept { return h0_; }
    // Ring k's half-extents (k may pass the last ring: the ring a coarser
    // level would add there).
    RingBand ring_band(std::uint32_t k) const;
    // The half-extent of level `level`'s outer edge: 0 the centre block,
    // k + 1 ring k.
    float level_outer(std::uint32_t level) const;
    // The cell size of ring k at level of detail v.
    float ring_cell(std::uint32_t k, std::uint32_t v) const;
    // Ring k's coordinate lines at level of detail v, as make_ring_impl
    // lays them.
    RingLines ring_lines(std::uint32_t k, std::uint32_t v) const;

private:
    terrain::clipmap::ClipmapConfig config_;
    float extent_;
    std::array<float, 2> center_;
    float base_cell_;
    float h0_;
};

}  // namespace qv::terrain::renderer
