#include "terrain/globe_scene/exact_selection.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "foundation/util/number_text.hpp"
#include "terrain/clipmap/lod_records.hpp"

namespace qv::terrain::globe_scene {

namespace {

std::uint32_t selection_u32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

float selection_f32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::string selection_error(const char* text) { return std::string(text); }

std::string selection_meters(double value) { return foundation::util::fixed_number(value, 9); }

std::string selection_vector_text(const Vec3d& v) {
    return "(" + foundation::util::plain_number(v[0]) + ", " + foundation::util::plain_number(v[1]) + ", " + foundation::util::plain_number(v[2]) + ")";
}

double selection_distance(const Vec3d& a, const Vec3d& b) {
    const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

constexpr double kSelectionUvTolerance = 1e-7;
constexpr double kSelectionQuantumSlackM = 1e-6;
constexpr double kSelectionHalfProbeStepM = 0.001;

}  // namespace

Result<std::vector<SelectedDraw>, std::string> decode_exact_selection(
    std::span<const std::uint8_t> readback, std::uint32_t tile_capacity, std::uint32_t lod_count,
    std::span<const terrain::clipmap::IndirectDrawTemplate> templates, std::span<const std::uint32_t> tile_ids) {
    // The readback and templates are sized by the capture itself; a short one
    // is refused rather than read past.
    if (readback.size() < selection_readback_bytes(tile_capacity) ||
        templates.size() < std::size_t{tile_capacity} * lod_count)
        return unexpected(selection_error("RIDEV exact indirect selection readback is truncated"));
    const std::uint32_t visible = selection_u32_at(readback, 0);
    if (visible == 0 || visible > tile_capacity)
        return unexpected(selection_error("RIDEV exact indirect selection count is empty/out of range"));
    const std::size_t n = tile_capacity;
    const std::size_t indirect_base = kSelectionHeaderBytes + kSelectionTileRecordBytes * n;
    const std::size_t instance_base = indirect_base + kSelectionIndirectBytes * n;
    // Record id to slot, searched by id.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slots_by_id;
    if (!tile_ids.empty()) {
        slots_by_id.reserve(tile_ids.size());
        for (std::size_t i = 0; i < tile_ids.size() && i < tile_capacity; ++i)
            slots_by_id.emplace_back(tile_ids[i], static_cast<std::uint32_t>(i));
        std::sort(slots_by_id.begin(), slots_by_id.end());
    }
    const auto slot_of = [&](std::uint32_t id) -> std::optional<std::uint32_t> {
        if (tile_ids.empty()) return id < tile_capacity ? std::optional<std::uint32_t>(id) : std::nullopt;
        const auto found = std::lower_bound(slots_by_id.begin(), slots_by_id.end(), std::pair{id, 0u});
        if (found == slots_by_id.end() || found->first != id) return std::nullopt;
        return found->second;
    };
    std::vector<SelectedDraw> draws;
    draws.reserve(visible);
    for (std::uint32_t h = 0; h < visible; ++h) {
        const std::size_t tile_at = kSelectionHeaderBytes + kSelectionTileRecordBytes * h;
        const std::uint32_t record_id = selection_u32_at(readback, tile_at);
        const std::uint32_t lod = selection_u32_at(readback, tile_at + 28);
        const std::optional<std::uint32_t> slot = slot_of(record_id);
        if (!slot || lod >= lod_count)
            return unexpected(selection_error("RIDEV exact indirect tile/LOD is out of range"));
        const std::uint32_t tile = *slot;
        const auto& tmpl = templates[std::size_t{tile} * lod_count + lod];
        const std::size_t args_at = indirect_base + kSelectionIndirectBytes * h;
        const std::uint32_t index_count = selection_u32_at(readback, args_at);
        const std::uint32_t instance_count = selection_u32_at(readback, args_at + 4);
        const std::uint32_t first_index = selection_u32_at(readback, args_at + 8);
        const auto base_vertex = static_cast<std::int32_t>(selection_u32_at(readback, args_at + 12));
        const std::uint32_t first_instance = selection_u32_at(readback, args_at + 16);
        if (instance_count != 1 || index_count != tmpl.index_count || first_index != tmpl.first_index ||
            base_vertex != tmpl.base_vertex)
            return unexpected(selection_error("RIDEV indirect arguments do not match selected template"));
        if (first_instance != 0 && first_instance != h)
            return unexpected(selection_error("RIDEV indirect first-instance provenance is invalid"));
        const std::size_t instance_at = instance_base + kSelectionInstanceBytes * h;
        if (selection_u32_at(readback, instance_at + 64) != record_id ||
            selection_u32_at(readback, instance_at + 68) != lod)
            return unexpected(selection_error("RIDEV draw instance does not match selected tile/LOD"));
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row) {
                const float expected = column == row ? 1.0f : 0.0f;
                // Compared as values: -0.0 is the identity's 0, a NaN never is.
                if (!(selection_f32_at(readback, instance_at + 4 * (4 * column + row)) == expected))
                    return unexpected(selection_error("RIDEV metric probe requires bitwise-identity selected instance transforms"));
            }
        draws.push_back({tile, lod, first_index, index_count, base_vertex});
    }
    if (draws.size() == 1) return draws;
    std::sort(draws.begin(), draws.end());
    for (std::size_t i = 1; i < draws.size(); ++i)
        if (draws[i].tile == draws[i - 1].tile && draws[i].lod == draws[i - 1].lod)
            return unexpected("RIDEV exact indirect selection contains duplicate tile/LOD identity (" +
                              std::to_string(draws[i].tile) + ", " + std::to_string(draws[i].lod) + ")");
    return draws;
}

Result<SelectedVertexSet, std::string> exact_selected_vertex_indices(std::span<const std::uint32_t> indices,
                                                                     std::uint32_t vertex_count,
                                                                     std::span<const SelectedDraw> draws) {
    if (draws.empty()) return unexpected(selection_error("RIDEV exact selected vertex set is empty"));
    SelectedVertexSet selected;
    for (const SelectedDraw& draw : draws) {
        if (std::uint64_t{draw.first_index} + draw.index_count > indices.size())
            return unexpected(selection_error("RIDEV selected index span is out of range"));
        for (std::uint32_t i = 0; i < draw.index_count; ++i) {
            const std::int64_t v = std::int64_t{draw.base_vertex} + std::int64_t{indices[draw.first_index + i]};
            if (v < 0 || v >= std::int64_t{vertex_count})
                return unexpected(selection_error("RIDEV selected index resolves outside the submitted vertex buffer"));
            selected.insert(static_cast<std::uint32_t>(v));
        }
    }
    if (selected.empty()) return unexpected(selection_error("RIDEV exact selected vertex set is empty"));
    return selected;
}

Result<void, std::string> require_selected_jitter_samples(std::size_t count) {
    if (count < kMinSelectedJitterSamples)
        return unexpected("RIDEV exact selected set has only " + std::to_string(count) + " vertices; at least " +
                          std::to_string(kMinSelectedJitterSamples) + " required");
    return {};
}

Result<SelectedVertexSet, std::string> check_cross_frame_selection(const SelectionFrame& a, const SelectionFrame& b) {
    if (a.provenance == b.provenance)
        return unexpected(selection_error("RIDEV two submitted selections reused one provenance"));
    if (!std::equal(a.draws.begin(), a.draws.end(), b.draws.begin(), b.draws.end()))
        return unexpected(selection_error("RIDEV selected indirect LOD set changed across 2 mm probe"));
    auto selected_a = exact_selected_vertex_indices(a.indices, a.vertex_count, a.draws);
    if (!selected_a) return unexpected(std::move(selected_a).error());
    auto selected_b = exact_selected_vertex_indices(b.indices, b.vertex_count, b.draws);
    if (!selected_b) return unexpected(std::move(selected_b).error());
    SelectedVertexSet set_a = std::move(*selected_a);
    if (set_a != *selected_b)
        return unexpected(selection_error("RIDEV exact selected vertex identities changed across the 2 mm probe"));
    QV_TRY(require_selected_jitter_samples(set_a.size()));
    for (const std::uint32_t v : set_a) {
        if (v >= a.topology_keys.size() || v >= b.topology_keys.size() || !(a.topology_keys[v] == b.topology_keys[v]))
            return unexpected("RIDEV selected topology key changed at vertex " + std::to_string(v));
        if (v >= a.uv_identities.size() || v >= b.uv_identities.size())
            return unexpected("RIDEV selected UV identity " + std::to_string(v) + " is out of range");
        const auto& uv_a = a.uv_identities[v];
        const auto& uv_b = b.uv_identities[v];
        const double du = uv_b[0] - uv_a[0], dv = uv_b[1] - uv_a[1];
        if (!(std::sqrt(du * du + dv * dv) <= kSelectionUvTolerance))
            return unexpected("RIDEV selected UV identity changed at vertex " + std::to_string(v));
    }
    return set_a;
}

double f32_spacing(double x) {
    const double magnitude = std::fabs(x);
    if (magnitude < std::ldexp(1.0, -126)) return std::ldexp(1.0, -149);
    return std::ldexp(1.0, static_cast<int>(std::floor(std::log2(magnitude))) - 23);
}

double paired_f32_quantum(const Vec3d& a, const Vec3d& b) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double q = (f32_spacing(a[i]) + f32_spacing(b[i])) / 2.0;
        sum += q * q;
    }
    return std::sqrt(sum);
}

Result<Vec3d, std::string> canonical_selected_world_identity(const Vec3d& world_a, const Vec3d& world_b,
                                                             const Vec3d& local_a, const Vec3d& local_b,
                                                             const Vec3d& cpu_a, const Vec3d& cpu_b,
                                                             const Vec3d& cpu_world_a, const Vec3d& cpu_world_b) {
    for (const Vec3d* v : {&world_a, &world_b, &local_a, &local_b, &cpu_a, &cpu_b, &cpu_world_a, &cpu_world_b})
        for (const double c : *v)
            if (!std::isfinite(c)) return unexpected(selection_error("selected world identity is non-finite"));
    const double d1 = selection_distance(cpu_world_a, cpu_world_b);
    const double b1 = paired_f32_quantum(cpu_a, cpu_b) + kSelectionQuantumSlackM;
    if (!std::isfinite(d1) || d1 > b1)
        return unexpected("stored base ECEF drift " + selection_meters(d1) + " m exceeds quantization bound " + selection_meters(b1) + " m");
    const double b2 = d1 + paired_f32_quantum(local_a, local_b) + kSelectionQuantumSlackM;
    if (!(b2 < kSelectionHalfProbeStepM))
        return unexpected("selected local-coordinate quantization bound " + selection_meters(b2) +
                          " m is not below half the 2 mm probe");
    const double d2 = selection_distance(world_a, world_b);
    if (!(d2 <= b2))
        return unexpected("selected ECEF identity drift " + selection_meters(d2) + " m exceeds quantization bound " + selection_meters(b2) +
                          " m; local_a=" + selection_vector_text(local_a) + ", local_b=" + selection_vector_text(local_b) +
                          ", world_a=" + selection_vector_text(world_a) + ", world_b=" + selection_vector_text(world_b));
    return Vec3d{(world_a[0] + world_b[0]) / 2.0, (world_a[1] + world_b[1]) / 2.0, (world_a[2] + world_b[2]) / 2.0};
}

}  // namespace qv::terrain::globe_scene
