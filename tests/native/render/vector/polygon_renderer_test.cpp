// The polygon renderer: the even-odd fill of one polygon and its refusals,
// the shared buffers' growth, and fills drawn on lavapipe with every pixel
// predicted from whether its centre lies inside the polygon.
#include "render/vector/polygon_renderer.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "render/vector/vector_targets.hpp"
#include "vector_test_support.hpp"

namespace qv::render::vector::polygon_test {
namespace {

using testing::pixel_transform;
using testing::VectorGpuTest;
using Ring = qv::vector::store::VectorRing;

qv::vector::store::PolygonDef polygon(Ring exterior, std::vector<Ring> holes = {},
                                  std::array<float, 4> fill = {0.2f, 0.4f, 0.8f, 1.0f}) {
    qv::vector::store::PolygonDef def;
    def.exterior = std::move(exterior);
    def.holes = std::move(holes);
    def.style.fill_color = fill;
    return def;
}

Ring reversed(Ring ring) {
    std::reverse(ring.begin(), ring.end());
    return ring;
}

const Ring kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const Ring kHole = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};

TEST(VavadovotePolygon, ATriangleGivesThreeVerticesOfItsColour) {
    const auto packed = PolygonRenderer::vavadovote_polygon(polygon({{0, 0}, {4, 0}, {0, 3}}, {}, {1, 0.5f, 0, 1}));
    ASSERT_TRUE(packed.ok()) << packed.error().display();
    EXPECT_EQ(packed->vertices.size(), 3u);
    EXPECT_EQ(packed->indices.size(), 3u);
    for (const PolygonVertex& v : packed->vertices) {
        EXPECT_EQ(v.uv, (std::array<float, 2>{0, 0}));
        EXPECT_EQ(v.color, (std::array<float, 4>{1, 0.5f, 0, 1}));
    }
}

TEST(VavadovotePolygon, RingsTooShortOrWithoutAreaAreRefused) {
    struct Case {
        qv::vector::store::PolygonDef polygon;
        std::string message;
    };
    const std::vector<Case> cases = {
        {polygon({{0, 0}, {1, 1}}), "Upload error: Polygon exterior must have at least 3 vertices"},
        {polygon(kSquare, {{{2, 2}, {3, 3}}}), "Upload error: Polygon hole must have at least 3 vertices"},
        // The second hole is too short even though the first is fine.
        {polygon(kSquare, {kHole, {{1, 1}, {1, 2}}}), "Upload error: Polygon hole must have at least 3 vertices"},
        {polygon({{0, 0}, {1, 1}, {2, 2}}), "Upload error: Empty vertex array"},
    };
    for (const Case& c : cases) {
        const auto packed = PolygonRenderer::vavadovote_polygon(c.polygon);
        ASSERT_FALSE(packed.ok()) << c.message;
        EXPECT_EQ(packed.error().display(), c.message);
    }
}

TEST(ConcatenatePacked, EachPolygonsIndicesAreOffsetByTheVerticesBeforeIt) {
    const auto first = PolygonRenderer::vavadovote_polygon(polygon({{0, 0}, {4, 0}, {0, 3}}));
    const auto second = PolygonRenderer::vavadovote_polygon(polygon({{5, 5}, {9, 5}, {5, 8}}, {}, {1, 0, 0, 1}));
    ASSERT_TRUE(first.ok() && second.ok());
    const std::vector<PackedPolygon> both = {*first, *second};
    const PackedPolygon all = concatenate_packed(both);
    ASSERT_EQ(all.vertices.size(), 6u);
    std::vector<std::uint32_t> sorted_first(all.indices.begin(), all.indices.begin() + 3);
    std::vector<std::uint32_t> sorted_second(all.indices.begin() + 3, all.indices.end());
    std::sort(sorted_first.begin(), sorted_first.end());
    std::sort(sorted_second.begin(), sorted_second.end());
    EXPECT_EQ(sorted_first, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(sorted_second, (std::vector<std::uint32_t>{3, 4, 5}));
    EXPECT_EQ(all.vertices[3].color, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_TRUE(concatenate_packed({}).vertices.empty());
}

class PolygonRendererTest : public VectorGpuTest {
protected:
    PolygonRenderer renderer(std::uint32_t samples = 1) {
        auto made = PolygonRenderer::new_with_sample_count(device(), WGPUTextureFormat_RGBA8Unorm, samples);
        EXPECT_TRUE(made.ok()) << made.error().display();
        return std::move(*made);
    }

    // Fills the polygons into a cleared W x H target in pixel coordinates.
    std::vector<std::uint8_t> draw(PolygonRenderer& r, const std::vector<qv::vector::store::PolygonDef>& defs,
                                   std::uint32_t width, std::uint32_t height, const std::string& name) {
        std::vector<PackedPolygon> packed;
        std::uint32_t indices = 0;
        for (const auto& def : defs) {
            auto one = PolygonRenderer::vavadovote_polygon(def);
            EXPECT_TRUE(one.ok()) << one.error().display();
            indices += static_cast<std::uint32_t>(one->indices.size());
            packed.push_back(std::move(*one));
        }
        EXPECT_TRUE(r.upload_polygons(device(), queue(), packed).ok());
        auto target = create_rgba_target(device(), "test.PolygonTarget", width, height);
        EXPECT_TRUE(target.ok());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, target->view, {0, 0, 0, 0}, nullptr, [&](gpu::RenderPass& pass) {
                EXPECT_TRUE(r.render(pass, queue(), pixel_transform(width, height), {1, 1, 1, 1}, 1.0f, {0, 0, 0, 1},
                                     indices)
                                .ok());
            });
        });
        std::vector<std::uint8_t> pixels = read_rgba(target->texture.texture(), width, height);
        qv::testing::save_test_png(name, pixels, width, height);
        return pixels;
    }

    static PackedPolygon synthetic(std::size_t vertices, std::size_t indices) {
        PackedPolygon p;
        p.vertices.assign(vertices, PolygonVertex{{0, 0}, {0, 0}, {1, 1, 1, 1}});
        p.indices.assign(indices, 0u);
        return p;
    }
};

TEST_P(PolygonRendererTest, SampleCountsOtherThanOneOrFourAreRefused) {
    for (const std::uint32_t samples : {0u, 2u, 3u, 8u}) {
        const auto made = PolygonRenderer::new_with_sample_count(device(), WGPUTextureFormat_RGBA8Unorm, samples);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().display(),
                  "Upload error: PolygonRenderer sample_count must be 1 or 4, got " + std::to_string(samples));
    }
    for (const std::uint32_t samples : {1u, 4u}) {
        const auto made = PolygonRenderer::new_with_sample_count(device(), WGPUTextureFormat_RGBA8Unorm, samples);
        ASSERT_TRUE(made.ok());
        EXPECT_TRUE(made->pipeline());
        EXPECT_EQ(made->vertex_buffer(), nullptr);
        EXPECT_EQ(made->index_buffer(), nullptr);
    }
}

TEST_P(PolygonRendererTest, TheSharedBuffersGrowToTwiceTheNeedAndAreOtherwiseRewritten) {
    PolygonRenderer r = renderer();
    ASSERT_TRUE(r.upload_polygons(device(), queue(), {}).ok());
    EXPECT_EQ(r.vertex_buffer(), nullptr);
    const std::vector<PackedPolygon> first = {synthetic(200, 300), synthetic(300, 600)};
    ASSERT_TRUE(r.upload_polygons(device(), queue(), first).ok());
    EXPECT_EQ(r.vertex_capacity(), 1024u);
    EXPECT_EQ(r.index_capacity(), 3072u);
    EXPECT_EQ(gpu::buffer_size(*r.vertex_buffer()), 1024u * 32);
    EXPECT_EQ(gpu::buffer_size(*r.index_buffer()), 3072u * 4);
    const WGPUBuffer indices = r.index_buffer()->get();
    const std::vector<PackedPolygon> second = {synthetic(1500, 900)};
    ASSERT_TRUE(r.upload_polygons(device(), queue(), second).ok());
    EXPECT_EQ(r.vertex_capacity(), 3000u);
    EXPECT_EQ(gpu::buffer_size(*r.vertex_buffer()), 3000u * 32);
    EXPECT_EQ(r.index_capacity(), 3072u);
    EXPECT_EQ(r.index_buffer()->get(), indices);  // written in place
}

TEST_P(PolygonRendererTest, RenderBeforeAnyUploadDrawsNothing) {
    PolygonRenderer r = renderer();
    const std::vector<std::uint8_t> pixels = draw(r, {}, 4, 4, "polygon_nothing");
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_P(PolygonRendererTest, ASquareWithAHoleFillsOnlyTheFrameWhicheverWayTheRingsRun) {
    // Pixels of a 12 x 12 target, one unit each: centres in columns and
    // rows 0, 1, 8 and 9 lie in the frame, 2..7 in the hole, 10 and 11
    // outside. Every centre is half a pixel from every edge.
    const std::uint32_t w = 12, h = 12;
    PolygonRenderer r = renderer();
    for (int turn = 0; turn < 4; ++turn) {
        const Ring exterior = turn & 1 ? reversed(kSquare) : kSquare;
        const Ring hole = turn & 2 ? reversed(kHole) : kHole;
        const std::vector<std::uint8_t> pixels =
            draw(r, {polygon(exterior, {hole})}, w, h, "polygon_frame_" + std::to_string(turn));
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const bool in_square = x < 10 && y < 10;
                const bool in_hole = x >= 2 && x < 8 && y >= 2 && y < 8;
                const std::uint8_t* px = &pixels[(y * w + x) * 4];
                const std::array<int, 4> got = {px[0], px[1], px[2], px[3]};
                const std::array<int, 4> want =
                    in_square && !in_hole ? std::array<int, 4>{51, 102, 204, 255} : std::array<int, 4>{0, 0, 0, 0};
                EXPECT_EQ(got, want) << "turn " << turn << " pixel " << x << "," << y;
            }
        }
    }
}

TEST_P(PolygonRendererTest, PolygonsOfOneUploadShareTheBuffersAndBlendLaterOverEarlier) {
    // Two squares of half alpha overlapping in columns 3..4: red, then green
    // over it. Over (0, 0, 0, 0): red alone (128, 0, 0, 128), green alone
    // (0, 128, 0, 128), both (0.25, 0.5, 0, 0.75) -> (64, 128, 0, 191).
    // Were the second polygon's indices not offset, its vertices would be
    // the first's and columns 5..7 would stay empty.
    const std::uint32_t w = 8, h = 2;
    PolygonRenderer r = renderer();
    const std::vector<std::uint8_t> pixels =
        draw(r,
             {polygon({{0, 0}, {5, 0}, {5, 2}, {0, 2}}, {}, {1, 0, 0, 0.5f}),
              polygon({{3, 0}, {8, 0}, {8, 2}, {3, 2}}, {}, {0, 1, 0, 0.5f})},
             w, h, "polygon_blend");
    const std::array<std::array<int, 4>, 8> want = {{{128, 0, 0, 128}, {128, 0, 0, 128}, {128, 0, 0, 128},
                                                     {64, 128, 0, 191}, {64, 128, 0, 191}, {0, 128, 0, 128},
                                                     {0, 128, 0, 128}, {0, 128, 0, 128}}};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* px = &pixels[(y * w + x) * 4];
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(px[c], want[x][c], 1) << x << "," << y << " channel " << c;
        }
    }
}

QV_VECTOR_TEST_ON_VULKAN(PolygonRendererTest);

}  // namespace
}  // namespace qv::render::vector::polygon_test
