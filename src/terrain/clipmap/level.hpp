// One complete clipmap mesh from a configuration: validated inputs, a vertex
// bound that keeps 32-bit indices sufficient, the centre block and the rings
// with their skirts, where each ring lies in the lists and, for planetary
// terrain, the wrap onto the sphere through a focus point re-expressed
// relative to the camera. Also the height tiles a level needs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "mesh/triangle_mesh/indexed_mesh.hpp"
#include "terrain/clipmap/config.hpp"
#include "terrain/clipmap/vertex.hpp"
#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/util/parallel_chunks.hpp"
#include "terrain/globe/globe_frame.hpp"
#include "geo/height_tiles/tile_id.hpp"

namespace qv::terrain::clipmap {

using geo::height_tiles::TileId;

// Where one ring (with its skirts) lies in a mesh's vertex and index lists.
struct RingRange {
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;

    bool operator==(const RingRange&) const = default;
};

// The vertices hold the centre block first, then each ring followed by its
// skirt vertices; each piece drawn and numbered for the vertex cache
// (order_for_vertex_cache).
struct ClipmapMesh : mesh::IndexedMesh<ClipmapVertex> {
    std::vector<RingRange> rings;
    // Always (0, centre vertex count, 0, centre index count).
    RingRange center;
};

// The frame of a flat level: the clipmap centre in the plane.
struct PlanarFrame {
    float cx = 0.0f;
    float cy = 0.0f;
};

// The frame of a planetary level: the tangent frame at the focus (columns 0,
// 1 and 2 are the unit vectors of the planar x axis, planar y axis and up,
// in ECEF; column 3 is unused) and the camera's globe frame.
struct GlobeLevelFrame {
    foundation::math::DMat4 tangent_frame;
    terrain::globe::GlobeFrame globe_frame;
};

class ClipmapLevel {
public:
    // A flat level centred on (cx, cy); its focus is (cx, 0, cy).
    static ClipmapLevel planar(const ClipmapConfig& config, float cx, float cy, float terrain_extent,
                               float base_cell_size);
    // A planetary level centred on the ECEF point `focus`.
    static ClipmapLevel globe(const ClipmapConfig& config, const foundation::math::DMat4& tangent_frame,
                              const terrain::globe::GlobeFrame& globe_frame, const foundation::math::DVec3& focus, float terrain_extent,
                              float base_cell_size);

    // The input checks `generate` runs first, in a fixed order; the first
    // failure's message is returned (InvalidArgument).
    Result<void> validate_generation_inputs() const;

    // Builds the mesh and keeps it; on failure the kept mesh is unchanged.
    // The centre block and the rings are built on up to `threads` threads;
    // the mesh is the same for every count.
    Result<const ClipmapMesh*> generate(unsigned threads = foundation::util::usable_thread_count());

    // Wraps planar vertices onto the sphere through the focus and rewrites
    // them camera-relative (positions, uv, normals, ring markers, skirt
    // depths). Does nothing for flat levels or an empty list.
    Result<void> rebase_globe_vertices(std::vector<ClipmapVertex>& vertices) const;

    // The height tiles the level needs, without duplicates.
    std::vector<TileId> calculate_required_tiles() const;
    // Adds the tiles of level `lod` that a cap of `extent` metres around the
    // focus touches (global scheme), skipping those already listed.
    void append_globe_tiles(std::uint32_t lod, std::vector<TileId>& tiles, double extent) const;
    // How many distinct tiles append_globe_tiles would list for an empty
    // list, without listing them: callers bound a footprint with it first.
    std::uint64_t globe_tile_count(std::uint32_t lod, double extent) const;

    const ClipmapMesh* mesh() const noexcept { return mesh_ ? &*mesh_ : nullptr; }
    // Moves the kept mesh out (nothing when none is kept).
    std::optional<ClipmapMesh> take_mesh() noexcept;

    const ClipmapConfig& config() const noexcept { return config_; }
    bool is_globe() const noexcept { return std::holds_alternative<GlobeLevelFrame>(frame_); }
    const std::variant<PlanarFrame, GlobeLevelFrame>& frame() const noexcept { return frame_; }
    const foundation::math::DVec3& focus() const noexcept { return focus_; }
    float terrain_extent() const noexcept { return terrain_extent_; }
    float base_cell_size() const noexcept { return base_cell_size_; }

private:
    ClipmapLevel(const ClipmapConfig& config, std::variant<PlanarFrame, GlobeLevelFrame> frame,
                 const foundation::math::DVec3& focus, float terrain_extent, float base_cell_size);

    std::optional<ClipmapMesh> mesh_;
    std::variant<PlanarFrame, GlobeLevelFrame> frame_;
    foundation::math::DVec3 focus_;
    ClipmapConfig config_;
    float terrain_extent_;
    float base_cell_size_;
};

// A flat mesh centred on `center`, whose centre block spans one eighth of
// the terrain (base cell size = terrain_extent / (C * 8)).
Result<ClipmapMesh> clipmap_generate(const ClipmapConfig& config, std::array<float, 2> center, float terrain_extent,
                                     unsigned threads = foundation::util::usable_thread_count());

// The most vertices (by the validation bound) a mesh may be built with. The
// u32 index bound alone still admits meshes of over 100 GB; the largest
// camera-mode configuration (8 rings, resolutions 256) bounds under 10
// million.
inline constexpr std::uint64_t kMaxClipmapVertexBound = std::uint64_t{1} << 24;

// Refuses (Budget) a configuration whose vertex bound exceeds
// kMaxClipmapVertexBound; expects a configuration that passed validation.
Result<void> check_mesh_memory_bound(const ClipmapConfig& config);

// The lattice level of ring `ring_in_variant` of a level-of-detail variant
// whose first ring sits at `base_level`; fails when the sum overflows u32 or
// the level exceeds 30 (its lattice scale 2^level must stay representable).
Result<std::uint32_t> lod_variant_lattice_level(std::uint32_t base_level, std::uint32_t ring_in_variant);

}  // namespace qv::terrain::clipmap
