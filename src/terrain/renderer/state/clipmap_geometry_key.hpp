// Everything that shapes the clipmap geometry of a frame, as the clipmap
// provider keeps it beside what it built: a frame whose key equals the
// stored one reuses the geometry (inputs/clipmap/geometry_key.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "terrain/clipmap/config.hpp"

namespace qv::terrain::renderer {

// Per ring: whether its streamed level is complete, and whether the next
// coarser level is.
struct RingReadiness {
    bool ready = true;
    bool next_ready = true;
};

struct ClipmapGeometryKey {
    // Globe frames: the globe focus point and the globe frame's anchor (ECEF).
    std::optional<std::pair<std::array<double, 3>, std::array<double, 3>>> globe_anchor;
    // One byte per ring: ready + 2 * next ready.
    std::vector<std::uint8_t> ring_readiness;
    std::vector<std::pair<std::uint32_t, float>> ring_morph_weights;
    std::array<float, 2> render_center{0.0f, 0.0f};
    std::array<std::uint32_t, 2> size_px{0, 0};
    std::uint64_t height_digest = 0;
    std::array<float, 2> height_range{0.0f, 0.0f};
    std::uint64_t height_curve_hash = 0;
    terrain::clipmap::ClipmapConfig config;
    float terrain_span = 1.0f;
    // The span the vertex stage places vertices over, max(terrain_span,
    // 0.001): tile boxes fold onto its rim, and triangles folded wholly
    // onto it are left out, so geometry made for one span is wrong for
    // another even where the extent above is the same.
    float placement_span = 1.0f;
    float fov_y = 0.0f;
    float render_scale = 1.0f;
    float z_scale = 1.0f;
    bool two_phase = false;
};

}  // namespace qv::terrain::renderer
