// Extruded text instances in the scene: placement matrices, parameter
// blocks, the side-wall quad counts a bevel gives, and the bevel cap.
#include "scene/raster/gpu/text_meshes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "gpu/context/gpu_context.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "text/outline_mesh/text_mesh.hpp"

namespace qv::scene {
namespace {

std::array<float, 3> apply(const Mat4& m, const std::array<float, 3>& p) {
    std::array<float, 3> out{};
    for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    return out;
}

TEST(TextPlacementTest, TheBuildersPageStandsUprightFacingPlusZ) {
    // The builder's mesh runs y down the glyphs and z back from the front
    // cap: a point right of the pen, 2 up the glyph, on the back cap at
    // depth 0.2, stands 2 above the origin and 0.2 behind it.
    const Mat4 model = text_model({5.0, 6.0, 7.0}, text_rotation_scale({0, 0, 0}, {1, 1, 1}));
    const auto got = apply(model, {1.0f, -2.0f, 0.2f});
    const std::array<float, 3> expected{6.0f, 8.0f, 6.8f};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << i;

    // The normals turn with it: the front cap's -z faces the viewer at +z,
    // the back cap's +z away, and the wall along a glyph's top (-y, up the
    // page) faces up.
    struct Case {
        std::array<float, 3> mesh, world;
    };
    const Mat4 turn = text_rotation_scale({0, 0, 0}, {1, 1, 1});
    for (const Case& c : {Case{{0, 0, -1}, {0, 0, 1}}, Case{{0, 0, 1}, {0, 0, -1}}, Case{{0, -1, 0}, {0, 1, 0}},
                          Case{{1, 0, 0}, {1, 0, 0}}}) {
        const auto moved = apply(turn, c.mesh);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(moved[i], c.world[i], 1e-6) << i;
    }
}

TEST(TextPlacementTest, ScaleComesFirstThenRotationThenTranslation) {
    // Points of the upright text (x along the baseline, y up, z to the
    // front): the builder's mesh point is (x, -y, -z).
    struct Case {
        std::array<float, 3> rotation, scale, point, expected;
    };
    const Case cases[] = {
        {{0, 0, 90}, {2, 1, 1}, {1, 0, 0}, {0, 2, 0}},
        {{90, 0, 0}, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}},
        {{0, 90, 0}, {1, 1, 1}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 0}, {1, 2, 3}, {1, 1, 1}, {1, 2, 3}},
    };
    const foundation::math::DVec3 t{5.0, 6.0, 7.0};
    for (const Case& c : cases) {
        const Mat4 model = text_model(t, text_rotation_scale(c.rotation, c.scale));
        const auto got = apply(model, {c.point[0], -c.point[1], -c.point[2]});
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.expected[i] + t[i], 1e-5) << i;
    }
}

TEST(TextPlacementTest, ParameterBlockClampsTheMaterialAndTurnsTheLightToWhereItTravels) {
    Text3DLook t;
    t.model = text_model({1, 2, 3}, text_rotation_scale({0, 0, 0}, {1, 1, 1}));
    t.color = {2, -1, 0.5f, 1};
    t.light_dir = {0, -3, 0};
    t.light_intensity = -1.0f;
    t.metallic = 2.0f;
    t.roughness = 0.0f;
    const SceneCamera camera = SceneCamera::initial(16, 16);
    const render::text_mesh::MeshUniforms u = text_mesh_uniforms(t, camera);
    EXPECT_EQ((std::vector<float>(u.model.begin() + 12, u.model.end())), (std::vector<float>{1, 2, 3, 1}));
    EXPECT_EQ((std::vector<float>(u.view.begin(), u.view.end())),
              (std::vector<float>(camera.view().begin(), camera.view().end())));
    EXPECT_EQ((std::vector<float>(u.color, u.color + 4)), (std::vector<float>{2, -1, 0.5f, 1}));
    // The instance points at the light below; the renderer takes the light
    // as travelling up, unnormalised, at no less than no intensity.
    EXPECT_EQ((std::vector<float>(u.light_dir_ws, u.light_dir_ws + 4)), (std::vector<float>{0, 3, 0, 0}));
    EXPECT_EQ((std::vector<float>{u.mr[0], u.mr[1]}), (std::vector<float>{1.0f, 0.04f}));
}

TEST(TextPlacementTest, ABevelNoDeeperThanTwiceItsStrengthDropsTheMiddleQuad) {
    // depth 0.2, bevel 0.15: 2N + 1 quads; depth 1: 2N + 2.
    for (std::uint32_t n : {1u, 3u, 5u}) {
        for (auto [depth, quads] : {std::pair{0.2f, 2 * n + 1}, {1.0f, 2 * n + 2}}) {
            std::vector<text::outline_mesh::VertexPN> vertices;
            std::vector<std::uint32_t> indices;
            text::outline_mesh::add_side_bevel_strips(vertices, indices, n, 0, 0, 1, 0, depth, 0.15f);
            EXPECT_EQ(vertices.size(), 4u * quads) << n << " " << depth;
            EXPECT_EQ(indices.size(), 6u * quads) << n << " " << depth;
        }
    }
}

class TextMeshSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto ctx = gpu::context::try_ctx();
        ASSERT_TRUE(ctx.ok()) << ctx.error().display();
        auto made = Scene::create(16, 16, 4, "viridis");
        ASSERT_TRUE(made.ok());
        scene = std::move(*made);
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        font.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_FALSE(font.empty());
    }
    std::unique_ptr<Scene> scene;
    std::vector<std::uint8_t> font;
};

TEST_F(TextMeshSceneTest, InstancesCountTheirMeshesAndRefuseTooManyBevelSegments) {
    TextMeshesFamily& family = text_meshes_of(*scene);
    TextMeshRequest request;
    request.font = font;
    request.text = "";
    ASSERT_TRUE(family.add(*scene, request));
    EXPECT_EQ(family.stats(), (std::array<std::uint64_t, 3>{1, 0, 0}));
    EXPECT_TRUE(family.enabled());
    EXPECT_EQ(family.instances()[0].look.metallic, 0.0f);
    EXPECT_EQ(family.instances()[0].look.roughness, 1.0f);

    // "I" is one rectangle: 4 walls of 8 quads with 3 segments, two caps.
    request.text = "I";
    ASSERT_TRUE(family.add(*scene, request));
    EXPECT_EQ(family.stats(), (std::array<std::uint64_t, 3>{2, 4 + 4 + 4 * 8 * 4, 3 * (2 + 2 + 4 * 8 * 2)}));

    request.bevel_segments = kMaxBevelSegments + 1;
    auto refused = family.add(*scene, request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message(), "bevel_segments must be at most 64");
    request.bevel_segments = kMaxBevelSegments;
    EXPECT_TRUE(family.add(*scene, request));

    request.font = std::span<const std::uint8_t>(font.data(), 10);
    auto broken = family.add(*scene, request);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "text mesh build failed: Invalid font data");
    EXPECT_EQ(family.size(), 3u);

    family.set_enabled(false);
    family.clear();
    EXPECT_FALSE(family.enabled());
    EXPECT_EQ(family.stats(), (std::array<std::uint64_t, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace qv::scene
