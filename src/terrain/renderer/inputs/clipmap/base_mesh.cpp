#include "terrain/renderer/inputs/clipmap/base_mesh.hpp"

#include <cmath>
#include <limits>

namespace qv::terrain::renderer {

namespace {

// Truncated towards zero and saturated to u32 (NaN gives 0).
std::uint32_t saturated_level(float ring) noexcept {
    if (!(ring > 0.0f)) return 0;
    if (ring >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ring);
}

}  // namespace

Result<terrain::clipmap::ClipmapMesh> flat_base_mesh(const terrain::clipmap::ClipmapConfig& config, std::array<float, 2> center,
                                            float terrain_extent) {
    auto mesh = terrain::clipmap::clipmap_generate(config, center, terrain_extent);
    if (!mesh) return unexpected(Error::render("flat clipmap mesh generation failed: " + mesh.error().message()));
    return std::move(*mesh);
}

void force_unready_ring_morph(terrain::clipmap::ClipmapMesh& mesh, std::span<const RingReadiness> readiness) {
    for (std::size_t k = 0; k < mesh.rings.size(); ++k) {
        const bool complete = k < readiness.size() && readiness[k].ready && readiness[k].next_ready;
        if (complete) continue;
        const terrain::clipmap::RingRange& ring = mesh.rings[k];
        const std::size_t end = std::min<std::size_t>(std::size_t{ring.first_vertex} + ring.vertex_count,
                                                      mesh.vertices.size());
        for (std::size_t v = ring.first_vertex; v < end; ++v) {
            float& weight = mesh.vertices[v].morph_data[0];
            if (weight > 0.0f) weight = 1.0f;
        }
    }
}

void apply_compiled_ring_weights(terrain::clipmap::ClipmapMesh& mesh,
                                 std::span<const std::pair<std::uint32_t, float>> weights) {
    if (weights.empty()) return;
    for (terrain::clipmap::ClipmapVertex& vertex : mesh.vertices) {
        float& weight = vertex.morph_data[0];
        if (weight < 0.0f) continue;  // skirts keep their depth
        const float ring = vertex.morph_data[1];
        const std::uint32_t level = saturated_level(ring >= 0.0f ? ring : -ring - 1.0f);
        for (const auto& [ring_level, factor] : weights) {
            if (ring_level != level) continue;
            weight *= factor;
            break;
        }
    }
}

}  // namespace qv::terrain::renderer
