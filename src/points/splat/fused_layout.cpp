#include "points/splat/fused_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "points/splat/page_service.hpp"

namespace qv::points::splat {
namespace {

template <class T>
void put_layout_word(std::byte* out, std::size_t offset, T value) {
    static_assert(sizeof(T) == 4);
    std::memcpy(out + offset, &value, 4);
}

}  // namespace

std::vector<FusionNode> top_level_nodes(const FusedScene& scene, std::span<const Aabb> terrain_tiles) {
    std::vector<Aabb> boxes;
    std::vector<std::uint32_t> ids;
    std::vector<TopLevelKind> kinds;
    const std::size_t items = scene.metas().size() + terrain_tiles.size();
    boxes.reserve(items);
    ids.reserve(items);
    kinds.reserve(items);
    const float radius = scene.params().lidar_radius;
    for (std::uint32_t i = 0; i < scene.metas().size(); ++i) {
        const PageMeta& meta = scene.metas()[i];
        Aabb box{meta.bounds_min, meta.bounds_max};
        if (meta.kind == PageKind::Point) {
            for (int axis = 0; axis < 3; ++axis) {
                box.min[axis] -= radius;
                box.max[axis] += radius;
            }
        }
        boxes.push_back(box);
        ids.push_back(i);
        kinds.push_back(meta.kind == PageKind::Point ? TopLevelKind::PointPage : TopLevelKind::SplatPage);
    }
    for (std::uint32_t t = 0; t < terrain_tiles.size(); ++t) {
        boxes.push_back(terrain_tiles[t]);
        ids.push_back(t);
        kinds.push_back(TopLevelKind::TerrainTile);
    }
    Bvh bvh = build_bvh(boxes, 1);
    for (FusionNode& node : bvh.nodes) {
        if (!node.is_leaf()) continue;
        const std::uint32_t item = bvh.indices.at(node.a);
        node.a = ids[item];
        node.b = FusionNode::kLeafFlag | (static_cast<std::uint32_t>(kinds[item]) << 28) | 1u;
    }
    return std::move(bvh.nodes);
}

FusedBufferSizes fused_buffer_sizes(std::uint32_t top_level_nodes, std::uint32_t pages, const FusionParams& params) {
    FusedBufferSizes sizes;
    const std::uint64_t s = params.splat_slots;
    const std::uint64_t q = params.point_slots;
    const std::uint64_t c = params.page_capacity;
    sizes.first_slot_node = std::max(top_level_nodes, 1u);
    sizes.slot_nodes = slot_node_budget(params.page_capacity);
    sizes.bvh = (sizes.first_slot_node + std::uint64_t{sizes.slot_nodes} * (s + q)) * 32;
    sizes.page_table = page_table_bytes(pages);
    sizes.splat_records = std::max<std::uint64_t>(s * c, 1) * 80;
    sizes.inverse_covariances = std::max<std::uint64_t>(s * c, 1) * 32;
    sizes.point_records = std::max<std::uint64_t>(q * c, 1) * 32;
    return sizes;
}

std::array<std::byte, kFusionUniformBytes> fusion_uniform_bytes(const FusionParams& params,
                                                                std::uint32_t top_level_nodes, std::uint32_t pages,
                                                                bool has_terrain) {
    std::array<std::byte, kFusionUniformBytes> bytes{};
    std::byte* out = bytes.data();
    const FusedBufferSizes sizes = fused_buffer_sizes(top_level_nodes, pages, params);
    put_layout_word(out, 0, top_level_nodes);
    put_layout_word(out, 4, pages);
    put_layout_word(out, 8, sizes.first_slot_node);
    put_layout_word(out, 12, sizes.slot_nodes);
    put_layout_word(out, 16, params.splat_slots);
    put_layout_word(out, 20, params.point_slots);
    put_layout_word(out, 24, params.page_capacity);
    const std::uint32_t flags = (has_terrain ? 1u : 0u) | (params.terrain_smooth_normals ? 4u : 0u);
    put_layout_word(out, 28, flags);
    put_layout_word(out, 32, params.kappa);
    put_layout_word(out, 36, params.lidar_opacity);
    put_layout_word(out, 40, params.transmittance_epsilon);
    put_layout_word(out, 44, params.ibl_occlusion_distance);
    // Single precision throughout, as the kernel would compute it.
    put_layout_word(out, 48, std::cos(params.sun_angular_radius_deg * 0.017453292f));
    put_layout_word(out, 52, params.restir_defensive_floor);
    put_layout_word(out, 56, 0.5f);    // acceptance threshold of deterministic rays
    put_layout_word(out, 60, 0.001f);  // ray epsilon
    put_layout_word(out, 64, params.splat_self_bias_sigmas);
    put_layout_word(out, 68, params.lidar_self_bias_radii);
    static_assert(sizeof(ShadingParamsGPU) == 32);
    std::memcpy(out + 80, &params.shading, sizeof(ShadingParamsGPU));
    return bytes;
}

std::array<std::byte, kVolumetricParamBytes> volumetric_param_bytes(const FusionParams& params) {
    std::array<std::byte, kVolumetricParamBytes> bytes{};
    std::byte* out = bytes.data();
    put_layout_word(out, 0, params.fog_density);
    put_layout_word(out, 4, params.fog_height_falloff);
    put_layout_word(out, 8, params.fog_phase_g);
    put_layout_word(out, 20, 1e30f);  // maximum distance
    for (const std::size_t at : {32u, 36u, 40u, 44u}) put_layout_word(out, at, 1.0f);  // scattering, absorption
    put_layout_word(out, 52, 1.0f);  // sun direction +y
    put_layout_word(out, 60, 1.0f);  // sun intensity
    put_layout_word(out, 80, 1u);    // shadows on
    return bytes;
}

}  // namespace qv::points::splat
