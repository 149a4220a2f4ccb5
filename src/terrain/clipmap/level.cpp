#include "terrain/clipmap/level.hpp"

#include <utility>

#include "terrain/clipmap/ring.hpp"
#include "terrain/clipmap/saturating.hpp"
#include "terrain/clipmap/skirts.hpp"
#include "terrain/clipmap/vertex_cache_order.hpp"

namespace qv::clipmap {

namespace {

// The ring mesh with its skirts appended: skirt vertices after the ring's,
// skirt indices (already numbered that way) after the ring's triangles.
void append_skirts(MeshPiece& ring, MeshPiece&& skirts) {
    ring.vertices.insert(ring.vertices.end(), skirts.vertices.begin(), skirts.vertices.end());
    ring.indices.insert(ring.indices.end(), skirts.indices.begin(), skirts.indices.end());
}

void append_piece(ClipmapMesh& mesh, const MeshPiece& piece) {
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), piece.vertices.begin(), piece.vertices.end());
    mesh.indices.reserve(mesh.indices.size() + piece.indices.size());
    for (std::uint32_t index : piece.indices) mesh.indices.push_back(base + index);
}

RingRange range_of(const ClipmapMesh& mesh, const MeshPiece& piece) {
    return {static_cast<std::uint32_t>(mesh.vertices.size()), static_cast<std::uint32_t>(piece.vertices.size()),
            static_cast<std::uint32_t>(mesh.indices.size()), static_cast<std::uint32_t>(piece.indices.size())};
}

}  // namespace

ClipmapLevel::ClipmapLevel(const ClipmapConfig& config, std::variant<PlanarFrame, GlobeLevelFrame> frame,
                           const math::DVec3& focus, float terrain_extent, float base_cell_size)
    : frame_(std::move(frame)),
      focus_(focus),
      config_(config),
      terrain_extent_(terrain_extent),
      base_cell_size_(base_cell_size) {}

ClipmapLevel ClipmapLevel::planar(const ClipmapConfig& config, float cx, float cy, float terrain_extent,
                                  float base_cell_size) {
    return ClipmapLevel(config, PlanarFrame{cx, cy},
                        {static_cast<double>(cx), 0.0, static_cast<double>(cy)}, terrain_extent, base_cell_size);
}

ClipmapLevel ClipmapLevel::globe(const ClipmapConfig& config, const math::DMat4& tangent_frame,
                                 const globe::GlobeFrame& globe_frame, const math::DVec3& focus,
                                 float terrain_extent, float base_cell_size) {
    return ClipmapLevel(config, GlobeLevelFrame{tangent_frame, globe_frame}, focus, terrain_extent, base_cell_size);
}

std::optional<ClipmapMesh> ClipmapLevel::take_mesh() noexcept {
    std::optional<ClipmapMesh> taken = std::move(mesh_);
    mesh_.reset();
    return taken;
}

Result<const ClipmapMesh*> ClipmapLevel::generate() {
    QV_TRY(validate_generation_inputs());
    // Sizes come from callers (Python included): refuse before allocating.
    QV_TRY(check_mesh_memory_bound(config_));

    const auto* planar = std::get_if<PlanarFrame>(&frame_);
    const float cx = planar ? planar->cx : 0.0f;
    const float cy = planar ? planar->cy : 0.0f;
    const float cell = base_cell_size_;
    const std::uint32_t c = config_.center_resolution;
    const std::uint32_t r = config_.ring_resolution;
    const std::uint32_t n = config_.ring_count;
    const float h0 = static_cast<float>(c) * cell * 0.5f;

    // Built aside and stored only once every ring and the rebasing succeed:
    // a failure never leaves a partial mesh behind.
    ClipmapMesh mesh;
    auto center = make_center_block(c, cx, cy, h0, terrain_extent_);
    if (!center) return unexpected(std::move(center).error());
    order_for_vertex_cache(*center);
    append_piece(mesh, *center);
    mesh.center = {0, static_cast<std::uint32_t>(center->vertices.size()), 0,
                   static_cast<std::uint32_t>(center->indices.size())};

    float inner = h0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Ring i has cells of 2^(i + 1) base cells: twice as coarse as the
        // ring inside it (or the centre block for ring 0).
        float outer = 0.0f;
        Result<MeshPiece> ring = unexpected(Error::invalid_argument(""));
        if (planar) {
            outer = pow2f(i) * cell * static_cast<float>(r) + inner;
            ring = make_ring_impl(i, r, false, inner, outer, cx, cy, terrain_extent_, config_.morph_range,
                                  (outer - inner) * 2.0f / static_cast<float>(r));
        } else {
            auto bounds = globe_ring_bounds(i, c, r, cell);
            if (!bounds) return unexpected(std::move(bounds).error());
            outer = bounds->outer;
            ring = make_ring_impl(i, r, true, bounds->inner, outer, 0.0f, 0.0f, terrain_extent_, config_.morph_range,
                                  pow2f(i + 1) * cell);
        }
        if (!ring) return unexpected(std::move(ring).error());
        auto skirts = make_ring_skirts(ring->vertices, ring->indices, i);
        if (!skirts) return unexpected(std::move(skirts).error());
        if (!planar && i + 1 == n) drop_outer_boundary_skirts(ring->vertices, skirts->indices, outer, pow2f(i + 1) * cell);
        append_skirts(*ring, std::move(*skirts));
        order_for_vertex_cache(*ring);
        mesh.rings.push_back(range_of(mesh, *ring));
        append_piece(mesh, *ring);
        inner = outer;
    }

    QV_TRY(rebase_globe_vertices(mesh.vertices));
    mesh.triangle_count = static_cast<std::uint32_t>(mesh.indices.size() / 3);
    mesh_ = std::move(mesh);
    if (!mesh_) return unexpected(Error::invalid_data("clipmap mesh generation did not retain its result"));
    return &*mesh_;
}

Result<ClipmapMesh> clipmap_generate(const ClipmapConfig& config, std::array<float, 2> center, float terrain_extent) {
    // The centre block spans one eighth of the terrain.
    const float base_cell = terrain_extent / (static_cast<float>(config.center_resolution) * 8.0f);
    ClipmapLevel level = ClipmapLevel::planar(config, center[0], center[1], terrain_extent, base_cell);
    auto generated = level.generate();
    if (!generated) return unexpected(std::move(generated).error());
    std::optional<ClipmapMesh> mesh = level.take_mesh();
    if (!mesh) return unexpected(Error::invalid_data("flat clipmap generation did not retain its mesh"));
    return std::move(*mesh);
}

}  // namespace qv::clipmap
