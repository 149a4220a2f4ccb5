#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "points/splat/copc_page_source.hpp"

namespace qv::points::splat {
namespace {

using formats::copc::OctreeKey;
using formats::copc::PointCloudError;
using formats::copc::PointCloudResult;
using formats::copc::decode::PointData;

// Nodes held in memory, counting every decode a source asks for.
class CountingNodes final : public CopcNodeReader {
public:
    std::map<std::tuple<int, int, int, int>, PointData> nodes;
    mutable std::atomic<int> decodes{0};

    PointCloudResult<PointData> read_points(const OctreeKey& key) const override {
        ++decodes;
        const auto it = nodes.find({key.level, key.x, key.y, key.z});
        if (it == nodes.end()) return unexpected(PointCloudError::invalid_copc("no such node"));
        return it->second;
    }
    std::size_t node_count() const override { return nodes.size(); }
};

// n points (i, 10 i, 100 i) + base, coloured by class 2.
PointData numbered_points(int n, double base = 0) {
    PointData data;
    for (int i = 0; i < n; ++i) {
        data.positions.insert(data.positions.end(), {base + i, base + 10.0 * i, base + 100.0 * i});
    }
    data.classifications = std::vector<std::uint8_t>(static_cast<std::size_t>(n), 2);
    return data;
}

CopcPage page_of(std::vector<CopcNodeRange> ranges) {
    CopcPage page;
    for (const auto& r : ranges) page.point_count += r.count;
    page.ranges = std::move(ranges);
    page.bounds_min = {-1, -2, -3};
    page.bounds_max = {1, 2, 3};
    return page;
}

const PointPayload& points_of(const SharedPayload& payload) { return std::get<PointPayload>(*payload); }

constexpr OctreeKey kNode{3, 1, 0, 2};
constexpr OctreeKey kOther{1, 0, 0, 0};

std::shared_ptr<CountingNodes> two_nodes() {
    auto nodes = std::make_shared<CountingNodes>();
    nodes->nodes[{3, 1, 0, 2}] = numbered_points(100);
    nodes->nodes[{1, 0, 0, 0}] = numbered_points(5, 1000);
    return nodes;
}

TEST(CopcPageSource, ConsecutivePagesOfOneNodeDecodeItOnce) {
    auto nodes = two_nodes();
    CopcPageSource source(nodes, "/data/a.copc.laz",
                          {page_of({{kNode, 0, 60}}), page_of({{kNode, 60, 40}}), page_of({{kOther, 1, 3}})}, {},
                          1234);
    EXPECT_EQ(source.kind(), PageKind::Point);
    EXPECT_EQ(source.page_count(), 3u);
    EXPECT_EQ(source.logical_primitives(), 1234u);
    EXPECT_EQ(source.label(), "copc[2 nodes, 1234 points] /data/a.copc.laz");
    const PageMeta meta = source.meta(1);
    EXPECT_EQ(meta.count, 40u);
    EXPECT_EQ(meta.kind, PageKind::Point);
    EXPECT_EQ(meta.bounds_max, (Float3{1, 2, 3}));

    auto first = source.load(0);
    auto second = source.load(1);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(nodes->decodes.load(), 1);
    ASSERT_EQ(points_of(*first).positions.size(), 60u);
    ASSERT_EQ(points_of(*second).positions.size(), 40u);
    EXPECT_EQ(points_of(*second).positions[0], (Float3{60, 600, 6000}));
    EXPECT_EQ(points_of(*second).colors[39], (Float3{0.35f, 0.26f, 0.17f}));
    auto third = source.load(2);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(nodes->decodes.load(), 2);
    EXPECT_EQ(points_of(*third).positions, (std::vector<Float3>{{1001, 1010, 1100}, {1002, 1020, 1200},
                                                                {1003, 1030, 1300}}));
    // The cache holds only the last node: going back decodes again.
    ASSERT_TRUE(source.load(0).ok());
    EXPECT_EQ(nodes->decodes.load(), 3);
}

TEST(CopcPageSource, RangesOfSeveralNodesJoinInOrderAndShareOneDecodeWithinAPage) {
    auto nodes = two_nodes();
    CopcPageSource source(nodes, "p", {page_of({{kNode, 98, 2}, {kNode, 0, 1}, {kOther, 4, 1}})}, {}, 0);
    auto loaded = source.load(0);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(nodes->decodes.load(), 2);
    EXPECT_EQ(points_of(*loaded).positions,
              (std::vector<Float3>{{98, 980, 9800}, {99, 990, 9900}, {0, 0, 0}, {1004, 1040, 1400}}));
}

TEST(CopcPageSource, ARangeBeyondTheNodeAndAFailedDecodeAreUploadErrors) {
    auto nodes = two_nodes();
    const OctreeKey missing{2, 0, 1, 1};
    CopcPageSource source(nodes, "/d/x.copc.laz",
                          {page_of({{kNode, 90, 30}}), page_of({{kOther, 0, 1}, {missing, 0, 1}}),
                           page_of({{kNode, 0, 100}})},
                          {}, 0);
    auto short_node = source.load(0);
    ASSERT_FALSE(short_node.ok());
    EXPECT_EQ(short_node.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(short_node.error().message(),
              "COPC /d/x.copc.laz: node 3-1-0-2 decoded 100 points but the hierarchy promised 120");
    auto failed = source.load(1);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "COPC /d/x.copc.laz: node 2-0-1-1: Invalid COPC: no such node");
    // The failed decode left the cache as it was (node 1-0-0-0).
    const int before = nodes->decodes.load();
    ASSERT_TRUE(source.load(2).ok());
    EXPECT_EQ(nodes->decodes.load(), before + 1);
}

TEST(CopcPageSource, LoadersOnSeveralThreadsGetWholePages) {
    auto nodes = two_nodes();
    CopcPageSource source(nodes, "p", {page_of({{kNode, 10, 50}}), page_of({{kOther, 0, 5}, {kNode, 0, 3}})}, {},
                          0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> loaders;
    for (int t = 0; t < 6; ++t) {
        loaders.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                const std::uint32_t page = static_cast<std::uint32_t>((round + t) % 2);
                auto loaded = source.load(page);
                if (!loaded.ok()) {
                    ++wrong;
                    continue;
                }
                const auto& points = points_of(*loaded).positions;
                const bool ok = page == 0 ? points.size() == 50 && points[0] == Float3{10, 100, 1000}
                                          : points.size() == 8 && points[5] == Float3{0, 0, 0} &&
                                                points[4] == Float3{1004, 1040, 1400};
                if (!ok) ++wrong;
            }
        });
    }
    for (auto& loader : loaders) loader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CopcNodePayload, ColoursTakeTheFirstRuleThatApplies) {
    PointData node;
    node.positions = std::vector<double>(4 * 3, 0.0);
    node.classifications = std::vector<std::uint8_t>{2, 1, 9};  // one short
    node.intensities = std::vector<std::uint16_t>{100, 65535, 0, 32768};
    const PointPayload by_class = copc_node_payload(node, {});
    ASSERT_EQ(by_class.colors.size(), 4u);
    EXPECT_EQ(by_class.colors[0], (Float3{0.35f, 0.26f, 0.17f}));
    EXPECT_EQ(by_class.colors[1], (Float3{0.5f, 0.5f, 0.5f}));  // unclassified, intensity ignored
    EXPECT_EQ(by_class.colors[2], (Float3{0.10f, 0.22f, 0.40f}));
    EXPECT_EQ(by_class.colors[3], (Float3{32768 / 65535.0f, 32768 / 65535.0f, 32768 / 65535.0f}));

    node.colors = std::vector<std::uint8_t>(11, 0);  // fewer than 3 per point: not used
    EXPECT_EQ(copc_node_payload(node, {}).colors[0], (Float3{0.35f, 0.26f, 0.17f}));
    node.colors = std::vector<std::uint8_t>{0, 10, 255, 128, 128, 128, 1, 2, 3, 4, 5, 6};
    const PointPayload by_rgb = copc_node_payload(node, {});
    EXPECT_EQ(by_rgb.colors[0][0], 0.0f);
    EXPECT_NEAR(by_rgb.colors[0][1], 10 / 255.0 / 12.92, 1e-7);
    EXPECT_EQ(by_rgb.colors[0][2], 1.0f);
    EXPECT_NEAR(by_rgb.colors[1][0], std::pow((128 / 255.0 + 0.055) / 1.055, 2.4), 1e-6);

    PointData bare;
    bare.positions = {0, 0, 0};
    EXPECT_EQ(copc_node_payload(bare, {}).colors[0], (Float3{0.5f, 0.5f, 0.5f}));
    bare.intensities = std::vector<std::uint16_t>{65535};
    EXPECT_EQ(copc_node_payload(bare, {}).colors[0], (Float3{1, 1, 1}));
}

TEST(CopcNodePayload, ClassPalette) {
    const std::vector<std::pair<int, Float3>> table = {
        {2, {0.35f, 0.26f, 0.17f}}, {3, {0.25f, 0.42f, 0.16f}}, {4, {0.17f, 0.38f, 0.12f}},
        {5, {0.10f, 0.30f, 0.08f}}, {6, {0.55f, 0.52f, 0.50f}}, {7, {0.5f, 0.5f, 0.5f}},
        {8, {0.5f, 0.5f, 0.5f}},    {9, {0.10f, 0.22f, 0.40f}}, {10, {0.5f, 0.5f, 0.5f}},
        {16, {0.5f, 0.5f, 0.5f}},   {17, {0.40f, 0.40f, 0.42f}}, {0, {0.5f, 0.5f, 0.5f}},
        {1, {0.5f, 0.5f, 0.5f}},    {18, {0.5f, 0.5f, 0.5f}},   {255, {0.5f, 0.5f, 0.5f}}};
    for (const auto& [code, colour] : table) EXPECT_EQ(classification_color(std::uint8_t(code)), colour) << code;
}

TEST(CopcNodePayload, OriginAndAxisSwap) {
    PointData node;
    node.positions = {1000001.5, 2000002.25, 30.0, -4.0, 5.0, 6.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        std::array<double, 3> origin;
        bool swap;
        Float3 first, second;
    };
    const std::vector<Row> rows = {
        {{1000000, 2000000, 0}, false, {1.5f, 2.25f, 30}, {-1000004.0f, -1999995.0f, 6}},
        {{1000000, 2000000, 0}, true, {1.5f, 30, -2.25f}, {-1000004.0f, 6, 1999995.0f}},
        {{0, 0, 0}, false, {1000001.5f, 2000002.25f, 30}, {-4, 5, 6}},
        {{1e-310, 0, 0}, false, {1000001.5f, 2000002.25f, 30}, {-4, 5, 6}},  // subnormal length
        {{1000000, nan, 0}, false, {1000001.5f, 2000002.25f, 30}, {-4, 5, 6}},
        {{std::numeric_limits<double>::infinity(), 0, 0}, true, {1000001.5f, 30, -2000002.25f}, {-4, 6, -5}},
        {{0, 0, 0}, true, {1000001.5f, 30, -2000002.25f}, {-4, 6, -5}},
    };
    for (const Row& row : rows) {
        const PointPayload p = copc_node_payload(node, {row.origin, row.swap});
        ASSERT_EQ(p.positions.size(), 2u);
        EXPECT_EQ(p.positions[0], row.first) << row.origin[0] << " " << row.origin[1] << " " << row.swap;
        EXPECT_EQ(p.positions[1], row.second) << row.origin[0] << " " << row.origin[1] << " " << row.swap;
    }
}

}  // namespace
}  // namespace qv::points::splat
