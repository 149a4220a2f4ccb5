// The exact level-of-detail selection the GPU drew in one captured frame,
// decoded from its readback bytes into canonically ordered draws; the set of
// vertices those draws reached; the checks that two probe frames drew the
// same selection with the same vertex identities; and the proof that both
// frames put one vertex at the same ECEF position within f32 quantisation.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "terrain/clipmap/lod_records.hpp"

namespace qv::terrain::globe_scene {

struct SelectedDraw {
    std::uint32_t tile = 0;
    std::uint32_t lod = 0;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    std::int32_t base_vertex = 0;

    // Ascending by every field in order (base_vertex signed): the canonical order.
    auto operator<=>(const SelectedDraw&) const = default;
};

// Byte layout of the selection readback: a 16-byte header (visible count
// first), then per tile slot a 56-byte tile record, a 20-byte indexed
// indirect argument record and an 80-byte draw instance record, each kind in
// its own array of `tile_capacity` entries.
inline constexpr std::size_t kSelectionHeaderBytes = 16;
inline constexpr std::size_t kSelectionTileRecordBytes = 56;
inline constexpr std::size_t kSelectionIndirectBytes = 20;
inline constexpr std::size_t kSelectionInstanceBytes = 80;
constexpr std::size_t selection_readback_bytes(std::uint32_t tile_capacity) noexcept {
    return kSelectionHeaderBytes +
           (kSelectionTileRecordBytes + kSelectionIndirectBytes + kSelectionInstanceBytes) * std::size_t{tile_capacity};
}

// The draws of one frame's selection in canonical order. Templates are
// indexed by tile x lod_count + lod, where tile is the slot of the selector's
// input the record came from. The records name their tile by its record id:
// `tile_ids` gives the id of each slot (every id once); without it the ids
// are the slots themselves.
Result<std::vector<SelectedDraw>, std::string> decode_exact_selection(
    std::span<const std::uint8_t> readback, std::uint32_t tile_capacity, std::uint32_t lod_count,
    std::span<const terrain::clipmap::IndirectDrawTemplate> templates, std::span<const std::uint32_t> tile_ids = {});

using SelectedVertexSet = std::set<std::uint32_t>;

Result<SelectedVertexSet, std::string> exact_selected_vertex_indices(std::span<const std::uint32_t> indices,
                                                                     std::uint32_t vertex_count,
                                                                     std::span<const SelectedDraw> draws);

inline constexpr std::size_t kMinSelectedJitterSamples = 32;
Result<void, std::string> require_selected_jitter_samples(std::size_t count);

// Which vertex of which ring, and whether it hangs in a skirt.
struct TopologyKey {
    std::uint32_t vertex = 0;
    std::uint32_t ring = 0;
    bool skirt = false;
    bool operator==(const TopologyKey&) const = default;
};

// What the cross-frame checks read of one captured frame.
struct SelectionFrame {
    std::uint64_t provenance = 0;
    std::span<const SelectedDraw> draws;
    std::span<const std::uint32_t> indices;
    std::uint32_t vertex_count = 0;
    std::span<const TopologyKey> topology_keys;
    std::span<const std::array<double, 2>> uv_identities;  // (u, v) widened from f32
};

// Both frames drew one selection, reaching one vertex set of at least the
// jitter sample minimum, with unchanged topology and uv identities; returns
// the common set.
Result<SelectedVertexSet, std::string> check_cross_frame_selection(const SelectionFrame& a, const SelectionFrame& b);

using Vec3d = std::array<double, 3>;

// The midpoint of the two frames' ECEF positions of one vertex, when they
// agree within the bound f32 quantisation of the stored and resolved local
// positions allows.
Result<Vec3d, std::string> canonical_selected_world_identity(const Vec3d& world_a, const Vec3d& world_b,
                                                             const Vec3d& local_a, const Vec3d& local_b,
                                                             const Vec3d& cpu_a, const Vec3d& cpu_b,
                                                             const Vec3d& cpu_world_a, const Vec3d& cpu_world_b);

// Spacing of adjacent f32 values at x, in f64; and the quantum of a pair of
// 3-vectors: the length of their per-axis mean spacings.
double f32_spacing(double x);
double paired_f32_quantum(const Vec3d& a, const Vec3d& b);

}  // namespace qv::terrain::globe_scene
