#include "text_mesh/text_mesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace qv::text_mesh {
namespace {

// A free font the set-up installs from Debian.
const std::vector<std::uint8_t>& dejavu_sans() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

TextMesh build(std::string_view text, TextMeshOptions options = {}) {
    auto mesh = build_text_mesh(dejavu_sans(), text, options);
    EXPECT_TRUE(static_cast<bool>(mesh)) << (mesh ? "" : mesh.error().message());
    return mesh ? *mesh : TextMesh{};
}

struct Box {
    float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
    float max_x = -min_x, max_y = -min_x;
    void add(const float* p) {
        min_x = std::min(min_x, p[0]);
        max_x = std::max(max_x, p[0]);
        min_y = std::min(min_y, p[1]);
        max_y = std::max(max_y, p[1]);
    }
};

bool is_front(const VertexPN& v) { return v.normal[2] == 1.0f; }

Box front_box(const TextMesh& mesh) {
    Box box;
    for (const VertexPN& v : mesh.vertices)
        if (is_front(v)) box.add(v.position);
    return box;
}

// The area the front cap covers, from its triangles alone.
double front_area(const TextMesh& mesh) {
    double area = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const VertexPN& a = mesh.vertices[mesh.indices[t]];
        if (!is_front(a)) continue;
        const VertexPN& b = mesh.vertices[mesh.indices[t + 1]];
        const VertexPN& c = mesh.vertices[mesh.indices[t + 2]];
        area += std::abs((b.position[0] - a.position[0]) * (c.position[1] - a.position[1]) -
                         (c.position[0] - a.position[0]) * (b.position[1] - a.position[1])) / 2;
    }
    return area;
}

TEST(TextMesh, BytesThatAreNoFontAreRefused) {
    std::vector<std::uint8_t> truncated(dejavu_sans().begin(), dejavu_sans().begin() + 64);
    const std::vector<std::vector<std::uint8_t>> garbage = {
        {}, {0x00, 0x01, 0x02, 0x03, 0xde, 0xad, 0xbe, 0xef}, std::vector<std::uint8_t>(4096, 0x41), truncated};
    for (const auto& bytes : garbage) {
        auto mesh = build_text_mesh(bytes, "A", {});
        ASSERT_FALSE(static_cast<bool>(mesh)) << bytes.size() << " bytes";
        EXPECT_EQ(mesh.error().message(), "Invalid font data");
    }
}

TEST(TextMesh, TheLetterIIsABoxWithCapsAndFourWalls) {
    // DejaVu's "I" is one rectangle: two triangles a cap, and with no bevel and
    // three segments a profile of 4 + 1 + 4 points, so 8 quads a wall.
    const TextMesh mesh = build("I", {.size_px = 64, .depth = 5, .bevel_strength = 0, .bevel_segments = 3});
    ASSERT_EQ(mesh.vertices.size(), 4u + 4u + 4u * 8u * 4u);
    EXPECT_EQ(mesh.indices.size(), 3u * (2 + 2 + 4 * 8 * 2));

    const Box box = front_box(mesh);
    EXPECT_GT(box.max_x - box.min_x, 3.0f);
    EXPECT_GT(box.max_y - box.min_y, 30.0f);
    EXPECT_LE(box.max_y, 0.5f) << "the letter stands on the baseline, above y = 0 once y points down";
    EXPECT_NEAR(front_area(mesh), (box.max_x - box.min_x) * (box.max_y - box.min_y), 1e-2);

    const float cx = (box.min_x + box.max_x) / 2, cy = (box.min_y + box.max_y) / 2;
    for (const VertexPN& v : mesh.vertices) {
        if (v.normal[2] == 1.0f) {
            EXPECT_EQ(v.position[2], 0.0f);
        } else if (v.normal[2] == -1.0f) {
            EXPECT_EQ(v.position[2], 5.0f);
        } else {
            // Walls face away from the ink and run from the front to the back.
            EXPECT_GT(v.normal[0] * (v.position[0] - cx) + v.normal[1] * (v.position[1] - cy), 0.0f);
            EXPECT_TRUE(v.position[2] == 0.0f || v.position[2] == 5.0f);
        }
    }
}

TEST(TextMesh, TheBackCapMirrorsTheFrontTriangles) {
    const TextMesh mesh = build("O", {.depth = 2});
    std::size_t n = 0;
    while (n < mesh.vertices.size() && is_front(mesh.vertices[n])) ++n;
    ASSERT_GT(n, 8u);
    // A ring: the hole of the even-odd fill takes area from the outer shape.
    const Box box = front_box(mesh);
    EXPECT_LT(front_area(mesh), 0.7 * (box.max_x - box.min_x) * (box.max_y - box.min_y));
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(mesh.vertices[n + i].position[0], mesh.vertices[i].position[0]);
        EXPECT_EQ(mesh.vertices[n + i].position[2], 2.0f);
        EXPECT_EQ(mesh.vertices[n + i].normal[2], -1.0f);
    }
    const std::size_t cap = [&] {
        std::size_t t = 0;
        while (t < mesh.indices.size() && mesh.indices[t] < n) t += 3;
        return t;
    }();
    for (std::size_t t = 0; t < cap; t += 3) {
        EXPECT_EQ(mesh.indices[cap + t], mesh.indices[t] + n);
        EXPECT_EQ(mesh.indices[cap + t + 1], mesh.indices[t + 2] + n);
        EXPECT_EQ(mesh.indices[cap + t + 2], mesh.indices[t + 1] + n);
    }
}

TEST(TextMesh, NegativeDepthGivesAFlatMesh) {
    const TextMesh mesh = build("Hi", {.depth = -1});
    ASSERT_FALSE(mesh.vertices.empty());
    for (const VertexPN& v : mesh.vertices) EXPECT_EQ(v.position[2], 0.0f);
}

TEST(TextMesh, ALineFeedStartsANewLineBelowTheFirst) {
    const TextMesh one = build("A");
    const TextMesh two = build("A\nA");
    const Box first = front_box(one);
    std::size_t on_first_line = 0;
    Box second;
    for (const VertexPN& v : two.vertices) {
        if (!is_front(v)) continue;
        if (v.position[1] <= first.max_y + 1e-3f) {
            ++on_first_line;
            EXPECT_GE(v.position[0], first.min_x - 1e-3f);
            EXPECT_LE(v.position[0], first.max_x + 1e-3f);
        } else {
            second.add(v.position);
        }
    }
    EXPECT_EQ(on_first_line, static_cast<std::size_t>(std::count_if(one.vertices.begin(), one.vertices.end(), is_front)));
    // The second line starts where the first did and lies wholly below it.
    EXPECT_NEAR(second.min_x, first.min_x, 1e-3f);
    EXPECT_NEAR(second.max_x, first.max_x, 1e-3f);
    EXPECT_GT(second.min_y, first.max_y);
    EXPECT_NEAR(second.max_y - second.min_y, first.max_y - first.min_y, 1e-3f);
    EXPECT_NEAR(front_area(two), 2 * front_area(one), 1e-2);
}

TEST(TextMesh, GlyphsApartFillAsTheySumAndOverlappingGlyphsFillEvenOdd) {
    // Apart, each glyph's cap is its own.
    EXPECT_NEAR(front_area(build("Hi o")), front_area(build("H")) + front_area(build("i")) + front_area(build("o")),
                1e-2);
    // A long stroke overlay drawn across an "I": under the even-odd rule
    // their common part is left empty, so together they cover less than
    // apart, by twice the overlap.
    const double both = front_area(build("I\xcc\xb6"));
    const double alone = front_area(build("I")) + front_area(build("\xcc\xb6"));
    EXPECT_GT(front_area(build("\xcc\xb6")), 1.0);
    EXPECT_LT(both, alone - 1.0);
}

TEST(TextMesh, TextWithoutInkGivesAnEmptyMesh) {
    for (const std::string text : {"", "\n\n", "   ", "\xe4\xb8\x80", "\xff\xfe"}) {
        const TextMesh mesh = build(text);
        EXPECT_TRUE(mesh.vertices.empty()) << text;
        EXPECT_TRUE(mesh.indices.empty()) << text;
    }
}

TEST(TextMesh, SizesBelowOnePixelAreOnePixel) {
    const TextMesh half = build("g", {.size_px = 0.5f});
    const TextMesh one = build("g", {.size_px = 1.0f});
    ASSERT_EQ(half.vertices.size(), one.vertices.size());
    for (std::size_t i = 0; i < one.vertices.size(); ++i)
        EXPECT_EQ(half.vertices[i].position[1], one.vertices[i].position[1]);
}

TEST(TextMesh, SizesBeyondWhatAFloatHoldsAreRefusedNotDrawn) {
    for (const float size : {3e38f, std::numeric_limits<float>::infinity()}) {
        auto mesh = build_text_mesh(dejavu_sans(), "Ag", {.size_px = size});
        ASSERT_FALSE(static_cast<bool>(mesh)) << size;
        EXPECT_EQ(mesh.error().message().rfind("Vavadovotion failed: ", 0), 0u) << mesh.error().message();
    }
    // NaN is no size at all: it counts as below one pixel.
    EXPECT_EQ(build("g", {.size_px = std::numeric_limits<float>::quiet_NaN()}).vertices.size(),
              build("g", {.size_px = 1.0f}).vertices.size());
}

TEST(SideBevelStrips, ProfileStepsAndOffsets) {
    struct Case {
        float depth, bevel;
        std::uint32_t segments;
        std::size_t quads;
    };
    // Profile points: s + 1 rising, one middle point when depth > 2 bevel,
    // s + 1 falling; one quad between each consecutive pair.
    const Case cases[] = {{1.0f, 0.0f, 3, 8}, {0.2f, 0.1f, 2, 5}, {1.0f, 0.1f, 2, 6}, {1.0f, -0.5f, 1, 4}};
    for (const Case& c : cases) {
        std::vector<VertexPN> vertices;
        std::vector<std::uint32_t> indices;
        add_side_bevel_strips(vertices, indices, c.segments, 0, 0, 10, 0, c.depth, c.bevel);
        ASSERT_EQ(vertices.size(), 4 * c.quads) << c.depth << " " << c.bevel;
        ASSERT_EQ(indices.size(), 6 * c.quads);
        const float bevel = std::max(c.bevel, 0.0f);
        for (const VertexPN& v : vertices) {
            // An edge along +x faces −y; the offset grows with the bevel, never past it.
            EXPECT_EQ(v.normal[0], 0.0f);
            EXPECT_EQ(v.normal[1], -1.0f);
            EXPECT_LE(v.position[1], 0.0f);
            EXPECT_GE(v.position[1], -bevel - 1e-6f);
            EXPECT_GE(v.position[2], 0.0f);
            EXPECT_LE(v.position[2], c.depth + 1e-6f);
        }
        // The first step leaves the front edge; the last one arrives at the back edge.
        EXPECT_EQ(vertices[0].position[2], 0.0f);
        EXPECT_EQ(vertices[0].position[1], 0.0f);
        EXPECT_NEAR(vertices[vertices.size() - 2].position[2], c.depth, 1e-6f);
        EXPECT_NEAR(vertices[vertices.size() - 2].position[1], 0.0f, 1e-6f);
        EXPECT_EQ(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 6),
                  (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    }
    // With a bevel, the middle of the profile stands out by the full bevel.
    std::vector<VertexPN> vertices;
    std::vector<std::uint32_t> indices;
    add_side_bevel_strips(vertices, indices, 2, 0, 0, 10, 0, 1.0f, 0.1f);
    EXPECT_NEAR(vertices[4 * 2 + 2].position[1], -0.1f, 1e-6f);  // third quad reaches (depth − bevel, bevel)
    EXPECT_NEAR(vertices[4 * 2 + 2].position[2], 0.9f, 1e-6f);
}

TEST(SideBevelStrips, EdgesShorterThanAMillionthAddNothing) {
    std::vector<VertexPN> vertices;
    std::vector<std::uint32_t> indices;
    add_side_bevel_strips(vertices, indices, 3, 1, 1, 1 + 5e-7f, 1, 1.0f, 0.0f);
    add_side_bevel_strips(vertices, indices, 3, 2, 2, 2, 2, 1.0f, 0.1f);
    EXPECT_TRUE(vertices.empty());
    EXPECT_TRUE(indices.empty());
}

}  // namespace
}  // namespace qv::text_mesh
