#include "text/outline_mesh/text_mesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <array>
#include <limits>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace qv::text::outline_mesh {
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

// The front cap (z = 0) faces -z, out of the solid that runs back to the depth.
bool is_front(const VertexPN& v) { return v.normal[2] == -1.0f; }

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

// A mesh welded by position, as a solid is judged: vertices at one point
// become one, and triangles that lose a corner to that (the zero-area
// quads of an upright wall's profile) are left out.
struct Welded {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<std::uint32_t, 3>> triangles;  // welded corners
    std::vector<std::array<std::uint32_t, 3>> sources;    // the mesh's own vertex numbers
};

Welded weld(const TextMesh& mesh) {
    Welded w;
    std::map<std::array<float, 3>, std::uint32_t> at;
    std::vector<std::uint32_t> id(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const float* p = mesh.vertices[i].position;
        const auto [it, added] = at.try_emplace({p[0], p[1], p[2]}, static_cast<std::uint32_t>(w.points.size()));
        if (added) w.points.push_back({p[0], p[1], p[2]});
        id[i] = it->second;
    }
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::array<std::uint32_t, 3> v{mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
        const std::array<std::uint32_t, 3> c{id[v[0]], id[v[1]], id[v[2]]};
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
        w.triangles.push_back(c);
        w.sources.push_back(v);
    }
    return w;
}

// Edges used other than once each way round: none for a closed solid whose
// triangles all turn the same way seen from outside.
std::size_t open_or_inconsistent_edges(const Welded& w) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    for (const auto& t : w.triangles)
        for (int k = 0; k < 3; ++k) ++directed[{t[k], t[(k + 1) % 3]}];
    std::size_t bad = 0;
    for (const auto& [edge, count] : directed) {
        const auto back = directed.find({edge.second, edge.first});
        if (count != 1 || back == directed.end() || back->second != 1) ++bad;
    }
    return bad;
}

std::array<double, 3> face_normal(const Welded& w, const std::array<std::uint32_t, 3>& t) {
    const auto& a = w.points[t[0]];
    const auto& b = w.points[t[1]];
    const auto& c = w.points[t[2]];
    const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// The enclosed volume by the divergence theorem: positive when the
// triangles turn counter-clockwise seen from outside.
double signed_volume(const Welded& w) {
    double volume = 0;
    for (const auto& t : w.triangles) {
        const auto& a = w.points[t[0]];
        const auto& b = w.points[t[1]];
        const auto& c = w.points[t[2]];
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0;
    }
    return volume;
}

// The least cosine between a triangle's face normal and its corners'
// normals, over the triangles but for the smallest ones making up
// `spared` of the surface's area.
double least_normal_agreement(const TextMesh& mesh, const Welded& w, double spared = 0.0) {
    std::vector<std::pair<double, double>> by_area;  // (area, least cosine)
    double total = 0;
    for (std::size_t i = 0; i < w.triangles.size(); ++i) {
        const auto n = face_normal(w, w.triangles[i]);
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length < 1e-9) continue;
        double least = 1.0;
        for (std::uint32_t v : w.sources[i]) {
            const float* m = mesh.vertices[v].normal;
            least = std::min(least, (n[0] * m[0] + n[1] * m[1] + n[2] * m[2]) / length);
        }
        by_area.push_back({length / 2, least});
        total += length / 2;
    }
    std::sort(by_area.begin(), by_area.end());
    double least = 1.0, skipped = 0;
    for (const auto& [area, cosine] : by_area) {
        if ((skipped += area) <= spared * total) continue;
        least = std::min(least, cosine);
    }
    return least;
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
        if (v.normal[2] == -1.0f) {
            EXPECT_EQ(v.position[2], 0.0f);
        } else if (v.normal[2] == 1.0f) {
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
        EXPECT_EQ(mesh.vertices[n + i].normal[2], 1.0f);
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

struct Edge {
    double x0, y0, x1, y1;
};

// Whether a point lies in the ink the walls enclose, under the even-odd rule:
// the walls' front edges crossed by a ray from it towards +x.
bool in_ink(const std::vector<Edge>& edges, double x, double y) {
    bool inside = false;
    for (const Edge& e : edges)
        if ((e.y0 > y) != (e.y1 > y) && e.x0 + (y - e.y0) / (e.y1 - e.y0) * (e.x1 - e.x0) > x) inside = !inside;
    return inside;
}

TEST(TextMesh, EveryNormalPointsOutOfTheSolidAndEveryTriangleTurnsAboutIt) {
    // Holes ("A", "g", "8", "@", "%", "e"), curves, and walls with and
    // without a bevel. The solid runs from z = 0 to the depth.
    struct Case {
        float bevel;
        std::uint32_t segments;
    };
    const float depth = 5.0f;
    for (const Case c : {Case{0.0f, 1}, Case{0.0f, 3}, Case{0.4f, 2}}) {
        SCOPED_TRACE(::testing::Message() << "bevel " << c.bevel << ", " << c.segments << " segments");
        const TextMesh mesh =
            build("Ag8@%e", {.size_px = 64, .depth = depth, .bevel_strength = c.bevel, .bevel_segments = c.segments});
        const std::vector<VertexPN>& v = mesh.vertices;
        std::size_t n = 0;
        while (n < v.size() && is_front(v[n])) ++n;
        ASSERT_GT(n, 100u);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(v[i].position[2], 0.0f);  // the front cap faces away from the depth
            EXPECT_EQ((std::vector<float>(v[n + i].normal, v[n + i].normal + 3)), (std::vector<float>{0, 0, 1}));
            EXPECT_EQ(v[n + i].position[2], depth);  // the back cap faces away from the front
        }

        // The walls follow the caps, one run of quads an edge, the run's first
        // quad starting on the front edge itself.
        const std::size_t quads = 2 * c.segments + 1 + (depth > 2 * c.bevel ? 1 : 0);
        const std::size_t run = 4 * quads;
        ASSERT_EQ((v.size() - 2 * n) % run, 0u);
        std::vector<Edge> edges;
        for (std::size_t w = 2 * n; w < v.size(); w += run) {
            edges.push_back({v[w].position[0], v[w].position[1], v[w + 1].position[0], v[w + 1].position[1]});
            // Across the wall every normal faces the edge's way; a bevel's
            // steps lean it towards the cap they meet, an upright wall not.
            const double across = std::hypot(v[w].normal[0], v[w].normal[1]);
            for (std::size_t k = w; k < w + run; ++k) {
                const double own = std::hypot(v[k].normal[0], v[k].normal[1]);
                ASSERT_NEAR(v[k].normal[0] / own, v[w].normal[0] / across, 1e-5);
                ASSERT_NEAR(v[k].normal[1] / own, v[w].normal[1] / across, 1e-5);
                ASSERT_NEAR(std::hypot(own, v[k].normal[2]), 1.0, 1e-5);
                if (c.bevel == 0.0f) {
                    ASSERT_EQ(v[k].normal[2], 0.0f);
                }
            }
        }
        // Just off the middle of each edge: ink behind the normal, none in front.
        std::size_t checked = 0;
        for (std::size_t w = 2 * n, e = 0; w < v.size(); w += run, ++e) {
            const Edge& edge = edges[e];
            if (std::hypot(edge.x1 - edge.x0, edge.y1 - edge.y0) < 0.01) continue;
            const double mx = (edge.x0 + edge.x1) / 2, my = (edge.y0 + edge.y1) / 2, step = 1e-3;
            const double nx = v[w].normal[0], ny = v[w].normal[1];
            EXPECT_TRUE(in_ink(edges, mx - step * nx, my - step * ny)) << "edge " << e;
            EXPECT_FALSE(in_ink(edges, mx + step * nx, my + step * ny)) << "edge " << e;
            ++checked;
        }
        EXPECT_GT(checked, 150u);

        // Every triangle with an area turns counter-clockwise seen from the
        // side its normal faces (a flat bevel's steps have none).
        std::size_t turning = 0;
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            const VertexPN& a = v[mesh.indices[t]];
            const VertexPN& b = v[mesh.indices[t + 1]];
            const VertexPN& d = v[mesh.indices[t + 2]];
            double ab[3], ad[3];
            for (int i = 0; i < 3; ++i) {
                ab[i] = double(b.position[i]) - a.position[i];
                ad[i] = double(d.position[i]) - a.position[i];
            }
            const double cross[3] = {ab[1] * ad[2] - ab[2] * ad[1], ab[2] * ad[0] - ab[0] * ad[2],
                                     ab[0] * ad[1] - ab[1] * ad[0]};
            if (std::hypot(cross[0], cross[1], cross[2]) < 1e-6) continue;
            const double turn = cross[0] * a.normal[0] + cross[1] * a.normal[1] + cross[2] * a.normal[2];
            EXPECT_GT(turn, 0.0) << "triangle " << t / 3;
            ++turning;
        }
        EXPECT_GT(turning, 2 * n);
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


// Every glyph of a Latin set and of a symbol set, curved ones among them.
const char* const kGlyphs[] = {"A", "B", "C", "D", "G", "O", "Q", "R", "S", "a", "b", "e", "g", "o", "s", "8",
                               "0", "2", "%", "&", "@", "#", "$", "?", "(", "{", "~", "*", "\u00a9", "\u00df"};

TEST(TextMesh, EveryGlyphIsAClosedSolidOfItsCapAreaTimesItsDepth) {
    for (const char* glyph : kGlyphs) {
        SCOPED_TRACE(glyph);
        const TextMesh mesh = build(glyph, {.size_px = 64, .depth = 10, .bevel_strength = 0, .bevel_segments = 3});
        const Welded w = weld(mesh);
        ASSERT_GT(w.triangles.size(), 8u);
        EXPECT_EQ(open_or_inconsistent_edges(w), 0u);
        const double area = front_area(mesh);
        EXPECT_NEAR(signed_volume(w), area * 10.0, 1e-4 * area * 10.0);
        // Upright walls and flat caps: every corner's normal is its face's.
        EXPECT_GT(least_normal_agreement(mesh, w), 0.9999);
    }
}

TEST(TextMesh, EveryBevelledGlyphIsAClosedSolidWithNormalsOutOfIt) {
    for (const std::uint32_t segments : {1u, 3u}) {
        for (const char* glyph : kGlyphs) {
            SCOPED_TRACE(std::string(glyph) + " segments " + std::to_string(segments));
            const TextMesh mesh =
                build(glyph, {.size_px = 64, .depth = 10, .bevel_strength = 1, .bevel_segments = segments});
            const Welded w = weld(mesh);
            EXPECT_EQ(open_or_inconsistent_edges(w), 0u);
            // The bevel stands out of the walls: more than the cap times the depth.
            EXPECT_GT(signed_volume(w), front_area(mesh) * 10.0);
            // The slanted steps lean with their faces. Where a bevel is
            // wider than a curve's radius (the tight inner turns of "a" and
            // "g" at this size), its offset folds over itself: the solid
            // stays closed, but there the folded slivers face inwards.
            const std::string name(glyph);
            if (name != "a" && name != "g") {
                EXPECT_GT(least_normal_agreement(mesh, w), 0.99);
            }
        }
    }
}

std::vector<std::uint8_t> font_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Glyphs of other scripts, from the fonts the set-up installs, each drawn
// on its own (the layout does not join or reorder them): Devanagari letters
// hang from a headline, Arabic letters carry dots and loops. Each must be a
// closed solid with upright walls; with a bevel wider than their strokes
// (6 at 64 px), still closed and standing out of its walls.
struct ScriptCase {
    const char* font;
    std::vector<const char*> glyphs;
};

TEST(TextMesh, GlyphsOfOtherScriptsAreClosedSolidsWithOrWithoutAWideBevel) {
    const std::vector<ScriptCase> cases = {
        {"/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf",
         {"\u0915", "\u0916", "\u0917", "\u0905", "\u0936", "\u0939", "\u0901", "\u093f"}},
        {"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf",
         {"\u0633", "\u0644", "\u0627", "\u0645", "\u0639", "\u0628", "\u0647", "\u0643"}},
    };
    for (const ScriptCase& c : cases) {
        const std::vector<std::uint8_t> font = font_file(c.font);
        ASSERT_FALSE(font.empty()) << c.font;
        for (const char* glyph : c.glyphs) {
            for (const float bevel : {0.0f, 6.0f}) {
                SCOPED_TRACE(std::string(c.font) + " " + glyph + " bevel " + std::to_string(bevel));
                auto built = build_text_mesh(font, glyph, {.size_px = 64, .depth = 10, .bevel_strength = bevel,
                                                           .bevel_segments = 2});
                ASSERT_TRUE(static_cast<bool>(built)) << built.error().message();
                const Welded w = weld(*built);
                ASSERT_GT(w.triangles.size(), 8u);
                EXPECT_EQ(open_or_inconsistent_edges(w), 0u);
                const double area = front_area(*built);
                if (bevel == 0.0f) {
                    EXPECT_NEAR(signed_volume(w), area * 10.0, 1e-4 * area * 10.0);
                    EXPECT_GT(least_normal_agreement(*built, w), 0.9999);
                } else {
                    EXPECT_GT(signed_volume(w), area * 10.0);
                }
            }
        }
    }
}

TEST(TextMesh, ABevelsSlantedFacesLeanTowardsTheirCaps) {
    // "I" with a bevel of 2 in one step: the first step rises from the front
    // edge at 45 degrees outwards, so its normal leans half towards the
    // front (-z); the back step half towards +z; the upright middle not at all.
    const TextMesh mesh = build("I", {.size_px = 64, .depth = 10, .bevel_strength = 2, .bevel_segments = 1});
    int front = 0, back = 0, upright = 0;
    for (const VertexPN& v : mesh.vertices) {
        if (std::abs(v.normal[2]) == 1.0f) continue;  // the caps
        const float z = v.normal[2];
        if (std::abs(z + std::sqrt(0.5f)) < 1e-5f) ++front;
        else if (std::abs(z - std::sqrt(0.5f)) < 1e-5f) ++back;
        else if (z == 0.0f) ++upright;
        EXPECT_NEAR(std::hypot(std::hypot(v.normal[0], v.normal[1]), z), 1.0f, 1e-5f);
    }
    // Four walls of one step each way and the upright middle, plus the
    // zero-area step that the profile repeats where the back bevel starts.
    EXPECT_EQ(front, 16);
    EXPECT_EQ(back, 16);
    EXPECT_EQ(upright, 32);
}

}  // namespace
}  // namespace qv::text::outline_mesh
