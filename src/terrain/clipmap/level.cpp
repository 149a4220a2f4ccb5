#include "terrain/clipmap/level.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/util/parallel_chunks.hpp"

#include "terrain/clipmap/ring.hpp"
#include "terrain/clipmap/saturating.hpp"
#include "terrain/clipmap/skirts.hpp"
#include "terrain/clipmap/vertex_cache_order.hpp"

namespace qv::terrain::clipmap {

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

// One ring's half-extents and cell size.
struct RingSpan {
    float inner;
    float outer;
    float cell_size;
};

RingRange range_of(const ClipmapMesh& mesh, const MeshPiece& piece) {
    return {static_cast<std::uint32_t>(mesh.vertices.size()), static_cast<std::uint32_t>(piece.vertices.size()),
            static_cast<std::uint32_t>(mesh.indices.size()), static_cast<std::uint32_t>(piece.indices.size())};
}

}  // namespace

ClipmapLevel::ClipmapLevel(const ClipmapConfig& config, std::variant<PlanarFrame, GlobeLevelFrame> frame,
                           const foundation::math::DVec3& focus, float terrain_extent, float base_cell_size)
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

ClipmapLevel ClipmapLevel::globe(const ClipmapConfig& config, const foundation::math::DMat4& tangent_frame,
                                 const terrain::globe::GlobeFrame& globe_frame, const foundation::math::DVec3& focus,
                                 float terrain_extent, float base_cell_size) {
    return ClipmapLevel(config, GlobeLevelFrame{tangent_frame, globe_frame}, focus, terrain_extent, base_cell_size);
}

std::optional<ClipmapMesh> ClipmapLevel::take_mesh() noexcept {
    std::optional<ClipmapMesh> taken = std::move(mesh_);
    mesh_.reset();
    return taken;
}

Result<const ClipmapMesh*> ClipmapLevel::generate(unsigned threads) {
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

    // Where each ring lies and how fine its cells are, worked out first so
    // that the pieces can then be built independently of one another. A ring
    // whose bounds fail ends the list: the rings inside it are still built,
    // and their own failures come first, as they would one ring at a time.
    std::vector<RingSpan> spans;
    spans.reserve(n);
    std::optional<Error> bounds_failure;
    float inner = h0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Ring i has cells of 2^(i + 1) base cells: twice as coarse as the
        // ring inside it (or the centre block for ring 0).
        if (planar) {
            const float outer = pow2f(i) * cell * static_cast<float>(r) + inner;
            spans.push_back({inner, outer, (outer - inner) * 2.0f / static_cast<float>(r)});
            inner = outer;
        } else {
            auto bounds = globe_ring_bounds(i, c, r, cell);
            if (!bounds) {
                bounds_failure = std::move(bounds).error();
                break;
            }
            spans.push_back({bounds->inner, bounds->outer, pow2f(i + 1) * cell});
        }
    }

    // The centre block and every ring, side by side (each is a pure function
    // of its numbers), then joined in their fixed order: the lists are the
    // same whatever the thread count.
    std::vector<Result<MeshPiece>> pieces(spans.size() + 1, unexpected(Error::invalid_argument("")));
    const auto build = [&](std::size_t p) -> Result<MeshPiece> {
        if (p == 0) {
            auto center = make_center_block(c, cx, cy, h0, terrain_extent_);
            if (center) order_for_vertex_cache(*center);
            return center;
        }
        const auto i = static_cast<std::uint32_t>(p - 1);
        const RingSpan& span = spans[i];
        auto ring = make_ring_impl(i, r, !planar, span.inner, span.outer, cx, cy,
                                   terrain_extent_, config_.morph_range, span.cell_size);
        if (!ring) return ring;
        auto skirts = make_ring_skirts(ring->vertices, ring->indices, i);
        if (!skirts) return unexpected(std::move(skirts).error());
        if (!planar && i + 1 == n) drop_outer_boundary_skirts(ring->vertices, skirts->indices, span.outer, span.cell_size);
        append_skirts(*ring, std::move(*skirts));
        order_for_vertex_cache(*ring);
        return ring;
    };
    foundation::util::parallel_chunks(pieces.size(), 1, std::max(1u, threads), [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) pieces[p] = build(p);
    });

    // Built aside and stored only once every ring and the rebasing succeed:
    // a failure never leaves a partial mesh behind.
    for (const auto& piece : pieces)
        if (!piece) return unexpected(piece.error());
    if (bounds_failure) return unexpected(std::move(*bounds_failure));
    ClipmapMesh mesh;
    std::size_t vertex_total = 0, index_total = 0;
    for (const auto& piece : pieces) {
        vertex_total += piece->vertices.size();
        index_total += piece->indices.size();
    }
    mesh.vertices.reserve(vertex_total);
    mesh.indices.reserve(index_total);
    mesh.rings.reserve(spans.size());
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        MeshPiece& piece = *pieces[p];
        if (p == 0) {
            mesh.center = {0, static_cast<std::uint32_t>(piece.vertices.size()), 0,
                           static_cast<std::uint32_t>(piece.indices.size())};
        } else {
            mesh.rings.push_back(range_of(mesh, piece));
        }
        append_piece(mesh, piece);
        // Released as soon as it is copied. The mesh is reserved whole first,
        // so at the start of the join every piece and the mesh are held at
        // once, about twice the mesh.
        piece = MeshPiece{};
    }

    QV_TRY(rebase_globe_vertices(mesh.vertices));
    mesh_ = std::move(mesh);
    if (!mesh_) return unexpected(Error::invalid_data("clipmap mesh generation did not retain its result"));
    return &*mesh_;
}

Result<ClipmapMesh> clipmap_generate(const ClipmapConfig& config, std::array<float, 2> center, float terrain_extent,
                                     unsigned threads) {
    // The centre block spans one eighth of the terrain.
    const float base_cell = terrain_extent / (static_cast<float>(config.center_resolution) * 8.0f);
    ClipmapLevel level = ClipmapLevel::planar(config, center[0], center[1], terrain_extent, base_cell);
    auto generated = level.generate(threads);
    if (!generated) return unexpected(std::move(generated).error());
    std::optional<ClipmapMesh> mesh = level.take_mesh();
    if (!mesh) return unexpected(Error::invalid_data("flat clipmap generation did not retain its mesh"));
    return std::move(*mesh);
}

}  // namespace qv::terrain::clipmap
