/*
 * Pins down buffer sizes, the top-level tree and the bytes of two parameter records for the fused
 * scene. Sizes are compared with a table of worked cases, tree nodes come from small scenes that
 * layout_scene builds over fake page sources, and records from arguments that first pass through
 * fusion_params. The expected records are assembled word by word with put in a zeroed buffer and
 * compared whole, so a moved field or a non-zero filler byte fails the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fake_page_source.hpp"
#include "points/splat/fused_layout.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/fusion_params.hpp"

namespace qv::points::splat {
namespace {

using testing::FakePageSource;

TEST(FusedLayout, BufferSizes) {
    // The first five members go in: t and p as the leading arguments of fused_buffer_sizes, s and
    // q as splat and point slots, c as page capacity. In each row first_slot_node is t but at
    // least 1, and slot_nodes is c rounded up to an even number: 5 gives 6, 1 gives 2, 8 stays 8.
    struct Case {
        std::uint32_t t, p, s, q, c;
        std::uint32_t first_slot_node, slot_nodes;
        // Byte sizes. The first row has one leading node plus 6 nodes in each of 2 + 1 slots, 32
        // bytes a node, and 2 * 5 = 10 splat entries of 80 bytes. With no slots a buffer still
        // gets one entry, as the third row shows with 80, 32 and 32.
        std::uint64_t bvh, page_table, splats, inv_covs, points;
    };
    const std::vector<Case> cases = {
        {0, 0, 2, 1, 5, 1, 6, (1 + 6 * 3) * 32, 32, 10 * 80, 10 * 32, 5 * 32},
        {3, 2, 1, 1, 1, 3, 2, (3 + 2 * 2) * 32, 48, 80, 32, 32},
        {7, 5, 0, 0, 8, 7, 8, 7 * 32, 96, 80, 32, 32},
        {9, 1, 96, 96, 4096, 9, 4096, (9 + 786432ull) * 32, 32, 31457280, 96ull * 4096 * 32, 96ull * 4096 * 32},
        // Products that only fit in 64 bits.
        {1, 1, 65535, 65535, 65536, 1, 65536, (1 + 65536ull * 131070) * 32, 32, 65535ull * 65536 * 80,
         65535ull * 65536 * 32, 65535ull * 65536 * 32},
    };
    for (const Case& c : cases) {
        FusionParams params;
        params.splat_slots = c.s;
        params.point_slots = c.q;
        params.page_capacity = c.c;
        const FusedBufferSizes sizes = fused_buffer_sizes(c.t, c.p, params);
        EXPECT_EQ(sizes.first_slot_node, c.first_slot_node) << c.c;
        EXPECT_EQ(sizes.slot_nodes, c.slot_nodes) << c.c;
        EXPECT_EQ(sizes.bvh, c.bvh) << c.c;
        EXPECT_EQ(sizes.page_table, c.page_table) << c.c;
        EXPECT_EQ(sizes.splat_records, c.splats) << c.c;
        EXPECT_EQ(sizes.inverse_covariances, c.inv_covs) << c.c;
        EXPECT_EQ(sizes.point_records, c.points) << c.c;
        // The page table counts twice in the pool total, the other buffers once.
        EXPECT_EQ(sizes.pool_bytes(), c.bvh + 2 * c.page_table + c.splats + c.inv_covs + c.points) << c.c;
    }
}

// Adds at most one source per kind, splats first, so splat pages take the lower global ids; an
// empty list adds no source. Capacity 16 and two slots per kind leave room for the 4-primitive
// pages used below, which create would otherwise refuse.
FusedScene layout_scene(std::vector<PageMeta> splat_metas, std::vector<PageMeta> point_metas, float radius) {
    PageSources sources;
    if (!splat_metas.empty()) sources.push_back(std::make_shared<FakePageSource>(PageKind::Splat, splat_metas));
    if (!point_metas.empty()) sources.push_back(std::make_shared<FakePageSource>(PageKind::Point, point_metas));
    FusionArguments arguments;
    arguments.lidar_radius = radius;
    arguments.page_capacity = 16;
    arguments.splat_slots = 2;
    arguments.point_slots = 2;
    auto scene = FusedScene::create(std::move(sources), fusion_params(arguments).value());
    EXPECT_TRUE(scene.ok()) << (scene.ok() ? "" : scene.error().message());
    return std::move(scene).value();
}

// The mask 7 keeps bits 28 to 30 and drops bit 31. In 0xB0000001, expected further down, the top
// digit is binary 1011, so the kind reads 3.
std::uint32_t kind_bits(const FusionNode& node) { return (node.b >> 28) & 7u; }

// Kind 1 is a splat page, 2 a point page and 3 a terrain tile. Pages are numbered across sources,
// which gives the point page id 1, while tiles start again from 0.
TEST(FusedLayout, TopLevelLeavesCarryIdsAndKinds) {
    const PageMeta splat{4, {0, 0, 0}, {1, 1, 1}, PageKind::Splat};
    const PageMeta point{4, {5, 0, 0}, {6, 1, 1}, PageKind::Point};
    const FusedScene scene = layout_scene({splat}, {point}, 0.5f);
    const std::vector<Aabb> tiles = {Aabb{{10, 0, 0}, {11, 1, 1}}, Aabb{{12, 0, 0}, {13, 1, 1}}};
    const std::vector<FusionNode> nodes = top_level_nodes(scene, tiles);
    // Four items, one per leaf: 4 leaves and 3 inner nodes.
    ASSERT_EQ(nodes.size(), 7u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> leaves;  // kind, id
    for (const FusionNode& node : nodes) {
        if (!node.is_leaf()) continue;
        EXPECT_EQ(node.b & FusionNode::kCountMask, 1u);
        leaves.push_back({kind_bits(node), node.a});
        if (kind_bits(node) == 2) {
            // The point page's box widened by the radius on all six sides,
            // also where it touches the edge of the whole scene.
            EXPECT_EQ(node.aabb_min, (std::array<float, 3>{4.5f, -0.5f, -0.5f}));
            EXPECT_EQ(node.aabb_max, (std::array<float, 3>{6.5f, 1.5f, 1.5f}));
        }
    }
    // The position of a leaf in the tree is left open, so the pairs are sorted before they are
    // compared.
    std::sort(leaves.begin(), leaves.end());
    EXPECT_EQ(leaves, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}, {2, 1}, {3, 0}, {3, 1}}));
    // The root encloses the widened point box, hence -0.5 in y and z although the input boxes
    // start at 0 there.
    EXPECT_EQ(nodes[0].aabb_min, (std::array<float, 3>{0.0f, -0.5f, -0.5f}));
    EXPECT_EQ(nodes[0].aabb_max[0], 13.0f);
}

TEST(FusedLayout, EmptyAndTerrainOnlyScenes) {
    const FusedScene scene = layout_scene({}, {}, 0.2f);
    // No pages and no tiles give no node at all, not even an empty root.
    EXPECT_TRUE(top_level_nodes(scene, {}).empty());
    const std::vector<Aabb> tiles = {Aabb{{0, 0, 0}, {1, 1, 1}}};
    const auto terrain = top_level_nodes(scene, tiles);
    ASSERT_EQ(terrain.size(), 1u);
    EXPECT_EQ(terrain[0].a, 0u);
    EXPECT_EQ(terrain[0].b, 0xB0000001u);

    // Page 0 and tile 0 differ only in their kind bits.
    const FusedScene one_page = layout_scene({PageMeta{4, {0, 0, 0}, {1, 1, 1}, PageKind::Splat}}, {}, 0.2f);
    const auto page = top_level_nodes(one_page, {});
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].a, 0u);
    // The page reads 0x90000001 against the tile's 0xB0000001, so the XOR leaves 0x20000000.
    EXPECT_EQ(page[0].b ^ terrain[0].b, (1u ^ 3u) << 28);
}

// Copies exactly four bytes in host byte order, so T must be a 32-bit type and offset + 4 must
// stay within the buffer.
template <class T>
void put(std::vector<std::byte>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

TEST(FusedLayout, UniformRecordsByteForByte) {
    struct Case {
        bool terrain;
        bool smooth;
        std::uint32_t flags;
    };
    // Only the first element spells out Case, because the type of the list is deduced from it.
    // Flags add 1 for terrain and 4 for smooth normals, so both give 5.
    for (const Case c : {Case{true, true, 5}, {true, false, 1}, {false, true, 4}, {false, false, 0}}) {
        FusionArguments arguments;
        arguments.terrain_smooth_normals = c.smooth;
        arguments.kappa = 3.5f;
        arguments.lidar_opacity = 0.75f;
        arguments.ibl_occlusion_distance = 9.0f;
        arguments.splat_self_bias_sigmas = 1.5f;
        arguments.lidar_self_bias_radii = 0.25f;
        arguments.brdf = "ggx";
        arguments.roughness = 0.3f;
        arguments.metallic = 0.7f;
        arguments.page_capacity = 5;
        arguments.splat_slots = 3;
        arguments.point_slots = 2;
        const FusionParams params = fusion_params(arguments).value();

        // Starts out as zeros, so the bytes that no put reaches, from 92 on, must be zero too. The
        // words at 8 and 12 match the BufferSizes table: 9 leading nodes put the first slot at 9,
        // and capacity 5 gives 6 nodes a slot.
        std::vector<std::byte> expected(112);
        for (const auto& [offset, word] : std::vector<std::pair<std::size_t, std::uint32_t>>{
                 {0, 9}, {4, 4}, {8, 9}, {12, 6}, {16, 3}, {20, 2}, {24, 5}, {28, c.flags}})
            put(expected, offset, word);
        for (const auto& [offset, value] : std::vector<std::pair<std::size_t, float>>{
                 {32, 3.5f}, {36, 0.75f}, {40, 0.001f}, {44, 9.0f},
                 {48, std::cos(0.2665f * 0.017453292f)}, {52, 0.25f}, {56, 0.5f}, {60, 0.001f},
                 {64, 1.5f}, {68, 0.25f}, {72, 0.0f}, {76, 0.0f}})
            put(expected, offset, value);
        // The shading record: model, metallic, roughness, then zeros.
        put(expected, 80, std::uint32_t{4});  // ggx
        put(expected, 84, 0.7f);
        put(expected, 88, 0.3f);
        const auto bytes = fusion_uniform_bytes(params, 9, 4, c.terrain);
        EXPECT_EQ(std::vector<std::byte>(bytes.begin(), bytes.end()), expected) << c.flags;
    }
}

TEST(FusedLayout, FogRecordByteForByte) {
    FusionArguments arguments;
    arguments.fog_density = 0.125f;
    arguments.fog_height_falloff = 0.5f;
    const FusionParams params = fusion_params(arguments).value();
    std::vector<std::byte> expected(96);
    for (const auto& [offset, value] : std::vector<std::pair<std::size_t, float>>{
             {0, 0.125f}, {4, 0.5f}, {20, 1e30f}, {32, 1}, {36, 1}, {40, 1}, {44, 1}, {52, 1}, {60, 1}})
        put(expected, offset, value);
    // An integer 1, whose bit pattern differs from that of the 1.0f words above.
    put(expected, 80, std::uint32_t{1});
    const auto bytes = volumetric_param_bytes(params);
    EXPECT_EQ(std::vector<std::byte>(bytes.begin(), bytes.end()), expected);
}

}  // namespace
}  // namespace qv::points::splat
