#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "terrain/globe_scene/seam_boundaries.hpp"

namespace qv::terrain::globe_scene {
namespace {

// Synthetic clipmap geometry on an integer lattice (i, j): a fine centre
// grid over [-2, 2]^2 with skirts on its rim, and rings that double their
// step, ring k spanning [-2^(k+1), 2^(k+1)]^2 around a hole of half that.
// Seam vertices of neighbouring levels are separate vertices at the same
// lattice point, so they share UV identity, position and depth.
struct SeamLattice {
    using UvMap = std::function<std::array<double, 2>(int, int)>;

    std::vector<terrain::clipmap::ClipmapVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<std::array<double, 2>> uv;
    std::vector<std::array<int, 2>> lattice;  // (i, j) of each vertex
    std::vector<SelectedDraw> draws;
    UvMap uv_map = [](int i, int j) { return std::array<double, 2>{(i + 8) / 16.0, (j + 8) / 16.0}; };

    std::uint32_t add_vertex(int i, int j, bool skirt) {
        terrain::clipmap::ClipmapVertex v;
        v.position = {10.0f * i, 10.0f * j, skirt ? -5.0f : 0.0f};
        const auto id = uv_map(i, j);
        v.uv = {static_cast<float>(id[0]), static_cast<float>(id[1])};
        v.morph_data = {skirt ? -1.0f : 0.0f, 0.0f};
        vertices.push_back(v);
        uv.push_back(id);
        lattice.push_back({i, j});
        return static_cast<std::uint32_t>(vertices.size() - 1);
    }

    // One level: the lattice block of `step` over [-half, half]^2 without the
    // cells inside [-hole, hole]^2, as one draw of `tile`.
    void add_level(int step, int half, int hole, std::uint32_t tile, bool skirts = false) {
        const auto first_vertex = static_cast<std::int32_t>(vertices.size());
        const auto first_index = static_cast<std::uint32_t>(indices.size());
        std::map<std::array<int, 2>, std::uint32_t> at;
        for (int j = -half; j <= half; j += step)
            for (int i = -half; i <= half; i += step)
                if (!(std::abs(i) < hole && std::abs(j) < hole))
                    at[{i, j}] = add_vertex(i, j, false) - static_cast<std::uint32_t>(first_vertex);
        const auto in_hole = [&](int i, int j) { return i >= -hole && i + step <= hole && j >= -hole && j + step <= hole; };
        for (int j = -half; j < half; j += step)
            for (int i = -half; i < half; i += step) {
                if (hole > 0 && in_hole(i, j)) continue;
                const auto a = at[{i, j}], b = at[{i + step, j}], c = at[{i + step, j + step}], d = at[{i, j + step}];
                indices.insert(indices.end(), {a, b, c, a, c, d});
            }
        if (skirts) {
            // A curtain under each rim edge, walking the rim once.
            std::vector<std::array<int, 2>> rim;
            for (int i = -half; i < half; i += step) rim.push_back({i, -half});
            for (int j = -half; j < half; j += step) rim.push_back({half, j});
            for (int i = half; i > -half; i -= step) rim.push_back({i, half});
            for (int j = half; j > -half; j -= step) rim.push_back({-half, j});
            for (std::size_t e = 0; e < rim.size(); ++e) {
                const auto& p = rim[e];
                const auto& q = rim[(e + 1) % rim.size()];
                const auto sp = add_vertex(p[0], p[1], true) - static_cast<std::uint32_t>(first_vertex);
                const auto sq = add_vertex(q[0], q[1], true) - static_cast<std::uint32_t>(first_vertex);
                indices.insert(indices.end(), {at[p], at[q], sq, at[p], sq, sp});
            }
        }
        draws.push_back({tile, 0, first_index, static_cast<std::uint32_t>(indices.size()) - first_index, first_vertex});
    }

    void add_centre(std::uint32_t tile = 0) { add_level(1, 2, 0, tile, true); }
    void add_ring(int k, std::uint32_t tile) { add_level(1 << k, 2 << k, 1 << k, tile); }

    SeamCaptureView view() const {
        SeamCaptureView v{vertices, indices, uv};
        v.anchor_ecef = {6378137.0, 0.0, 0.0};
        v.local_to_ecef = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};  // local east/north/up at lon 0
        return v;
    }
    std::vector<ProjectionSample> samples() const {
        std::vector<ProjectionSample> out(vertices.size());
        for (std::size_t v = 0; v < vertices.size(); ++v) {
            const auto& p = vertices[v].position;
            out[v].resolved_local = {p[0], p[1], p[2]};
            out[v].production_depth = 0.5f + 0.001f * lattice[v][0] + 0.0001f * lattice[v][1];
        }
        return out;
    }
    std::vector<PixelPosition> pixels() const {
        std::vector<PixelPosition> out;
        for (const auto& [i, j] : lattice) out.push_back(std::array<float, 2>{32.0f + 2 * i, 32.0f + 2 * j});
        return out;
    }
    std::array<int, 2> lattice_of(std::size_t v) const { return lattice[v]; }
    // The non-skirt vertices at (i, j), finest level first.
    std::vector<std::size_t> vertices_at(int i, int j) const {
        std::vector<std::size_t> out;
        for (std::size_t v = 0; v < lattice.size(); ++v)
            if (lattice[v] == std::array<int, 2>{i, j} && vertices[v].morph_data[0] >= 0.0f) out.push_back(v);
        return out;
    }
};

SeamLattice three_level_lattice() {
    SeamLattice lattice;
    lattice.add_centre(0);
    lattice.add_ring(1, 1);
    lattice.add_ring(2, 2);
    return lattice;
}

std::string seam_error(const SeamLattice& lattice) {
    auto r = selected_mating_boundaries(lattice.view(), lattice.draws, lattice.samples(), lattice.pixels());
    return r ? std::string("ok") : r.error();
}

TEST(SeamBoundaries, LoopsRunAlongTheLastNonSkirtRingFromTheSmallestIdentity) {
    const SeamLattice lattice = three_level_lattice();
    auto components = selected_boundary_components(lattice.view(), lattice.draws);
    ASSERT_TRUE(components) << components.error();
    // Centre, then rim and inner edge of each ring (each ring's rim holds its
    // smallest vertex index).
    ASSERT_EQ(components.value().size(), 5u);
    const auto& centre = components.value()[0];
    ASSERT_EQ(centre.loop_vertices.size(), 17u);
    EXPECT_EQ(centre.loop_vertices.front(), centre.loop_vertices.back());
    // Around the rim of [-2, 2]^2 from (-2, -2), first up the side of smaller u.
    const std::vector<std::array<int, 2>> expected_walk = {
        {-2, -2}, {-2, -1}, {-2, 0}, {-2, 1}, {-2, 2}, {-1, 2}, {0, 2}, {1, 2}, {2, 2},
        {2, 1},   {2, 0},   {2, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2}};
    for (std::size_t e = 0; e < expected_walk.size(); ++e) {
        EXPECT_EQ(lattice.lattice_of(centre.loop_vertices[e]), expected_walk[e]) << e;
        EXPECT_GE(lattice.vertices[centre.loop_vertices[e]].morph_data[0], 0.0f) << "skirt vertex in the loop";
    }
    EXPECT_EQ(centre.uv_min, (std::array<double, 2>{6.0 / 16, 6.0 / 16}));
    EXPECT_EQ(centre.uv_max, (std::array<double, 2>{10.0 / 16, 10.0 / 16}));
    EXPECT_EQ(centre.tile, 0u);
    // 4 corners at 20*sqrt(2) m, 12 others: 8 at sqrt(20^2+10^2), 4 at 20.
    const double expected_radius = (4 * 20 * std::sqrt(2.0) + 8 * std::sqrt(500.0) + 4 * 20.0) / 16;
    EXPECT_NEAR(centre.mean_radius, expected_radius, 1e-4);

    const std::vector<std::pair<std::size_t, std::size_t>> tile_and_size = {{0, 17}, {1, 17}, {1, 9}, {2, 17}, {2, 9}};
    for (std::size_t c = 0; c < 5; ++c) {
        EXPECT_EQ(components.value()[c].tile, tile_and_size[c].first) << c;
        EXPECT_EQ(components.value()[c].loop_vertices.size(), tile_and_size[c].second) << c;
    }
}

TEST(SeamBoundaries, TrailingIndicesOfADrawAreIgnored) {
    SeamLattice lattice = three_level_lattice();
    const auto before = selected_boundary_components(lattice.view(), lattice.draws);
    ASSERT_TRUE(before);
    for (std::uint32_t extra : {1u, 2u}) {
        SeamLattice padded = lattice;
        // Indices past the last whole triangle would name no vertex at all.
        auto& last = padded.draws.back();
        padded.indices.insert(padded.indices.begin() + last.first_index + last.index_count, extra, 999999u);
        last.index_count += extra;
        const auto after = selected_boundary_components(padded.view(), padded.draws);
        ASSERT_TRUE(after) << after.error();
        ASSERT_EQ(after.value().size(), before.value().size());
        for (std::size_t c = 0; c < before.value().size(); ++c)
            EXPECT_EQ(after.value()[c].loop_vertices, before.value()[c].loop_vertices);
    }
}

struct SeamRefusal {
    const char* name;
    std::function<void(SeamLattice&)> craft;
    std::string message;
};

TEST(SeamBoundaries, Refusals) {
    const std::vector<SeamRefusal> cases = {
        {"bowtie", [](SeamLattice& l) {
             // Two triangles meeting at one vertex: four boundary neighbours.
             const auto first = static_cast<std::int32_t>(l.vertices.size());
             const auto at = static_cast<std::uint32_t>(l.indices.size());
             for (auto [i, j] : {std::array<int, 2>{20, 20}, {21, 20}, {21, 21}, {19, 20}, {19, 19}}) l.add_vertex(i, j, false);
             l.indices.insert(l.indices.end(), {0, 1, 2, 0, 3, 4});
             l.draws.push_back({7, 0, at, 6, first});
         },
         "RIDEV selected boundary is not one closed manifold loop"},
        {"negative vertex", [](SeamLattice& l) { l.draws[1].base_vertex = -1000; },
         "RIDEV selected template references an invalid vertex"},
        {"vertex past the end", [](SeamLattice& l) { l.indices[l.draws[2].first_index + 4] = 100000; },
         "RIDEV selected template references an invalid vertex"},
        {"span past the indices", [](SeamLattice& l) { l.draws[2].index_count += 3; },
         "RIDEV selected template index span is out of range"},
        {"span start past the indices", [](SeamLattice& l) { l.draws[0].first_index = 0xFFFFFFF0u; },
         "RIDEV selected template index span is out of range"},
        {"only one ring", [](SeamLattice& l) { l.draws.erase(l.draws.begin(), l.draws.begin() + 2); },
         "RIDEV exact selected draws contain no mating ring boundaries"},
        {"no draws", [](SeamLattice& l) { l.draws.clear(); },
         "RIDEV exact selected draws contain no mating ring boundaries"},
        {"loops of one draw", [](SeamLattice& l) {
             // Centre and first ring drawn as one: their seam loops match but never mate.
             const auto ring = l.draws[1];
             for (std::uint32_t k = 0; k < ring.index_count; ++k)
                 l.indices[ring.first_index + k] += static_cast<std::uint32_t>(ring.base_vertex);
             l.draws[0].index_count += ring.index_count;
             l.draws.erase(l.draws.begin() + 1);
         },
         "RIDEV selected boundary has 0 mating candidates instead of exactly one"},
        {"unmated loop off the outer radius", [](SeamLattice& l) { l.draws.erase(l.draws.begin() + 1); },
         "RIDEV selected boundary has 0 mating candidates instead of exactly one"},
        {"two mates", [](SeamLattice& l) {
             l.draws.insert(l.draws.begin() + 2, SelectedDraw{9, 0, l.draws[1].first_index, l.draws[1].index_count,
                                                              l.draws[1].base_vertex});
         },
         "RIDEV selected boundary has 2 mating candidates instead of exactly one"},
        {"three shared identities", [](SeamLattice& l) {
             // Five of the first ring's eight seam vertices move off their twins
             // by more than the identity tolerance but within the extent one.
             int moved = 0;
             for (std::size_t v = 0; v < l.vertices.size() && moved < 5; ++v)
                 if (l.draws[1].base_vertex <= static_cast<std::int64_t>(v) &&
                     static_cast<std::int64_t>(v) < l.draws[2].base_vertex &&
                     std::max(std::abs(l.lattice[v][0]), std::abs(l.lattice[v][1])) == 2) {
                     l.uv[v][0] += 5e-7;
                     ++moved;
                 }
         },
         "RIDEV paired boundaries have only 3 stable shared UV/world identities"},
        {"endpoint depth", [](SeamLattice&) {}, "RIDEV paired boundary endpoint depth disagrees"},
        {"missing pixel", [](SeamLattice&) {}, "RIDEV mating boundary projection is missing"},
    };
    for (const auto& c : cases) {
        SeamLattice lattice = three_level_lattice();
        c.craft(lattice);
        std::string got;
        if (std::string(c.name) == "endpoint depth") {
            auto samples = lattice.samples();
            samples[lattice.vertices_at(2, 0)[1]].production_depth += 3e-5f;
            auto r = selected_mating_boundaries(lattice.view(), lattice.draws, samples, lattice.pixels());
            got = r ? "ok" : r.error();
        } else if (std::string(c.name) == "missing pixel") {
            auto pixels = lattice.pixels();
            pixels[lattice.vertices_at(4, 4)[0]].reset();
            auto r = selected_mating_boundaries(lattice.view(), lattice.draws, lattice.samples(), pixels);
            got = r ? "ok" : r.error();
        } else {
            got = seam_error(lattice);
        }
        EXPECT_EQ(got, c.message) << c.name;
    }
}

TEST(SeamBoundaries, EndpointDepthsWithinTolerancePass) {
    const SeamLattice lattice = three_level_lattice();
    auto samples = lattice.samples();
    samples[lattice.vertices_at(2, 0)[1]].production_depth += 1e-5f;
    auto r = selected_mating_boundaries(lattice.view(), lattice.draws, samples, lattice.pixels());
    EXPECT_TRUE(r) << r.error();
}

TEST(SeamBoundaries, WorldDriftIsReportedWithBothVertices) {
    SeamLattice lattice = three_level_lattice();
    const auto twin = lattice.vertices_at(2, 0)[1];  // the first ring's copy
    lattice.vertices[twin].position[2] += 0.01f;
    const auto err = seam_error(lattice);
    const std::string prefix = "RIDEV paired boundary identity " + std::to_string(lattice.vertices_at(2, 0)[0]) + "->" +
                               std::to_string(twin) + ": stored base ECEF drift 0.010000000 m exceeds quantization bound "
                               "0.000002907 m";  // spacing of 20 m in f32 plus 1e-6
    EXPECT_EQ(err.substr(0, prefix.size()), prefix) << err;
    EXPECT_NE(err.find("; cpu_a=ClipmapVertex { position: [20.0, 0.0, 0.0], uv: [0.625, 0.5], morph_data: [0.0, 0.0], "
                       "normal_oct: [0.0, 0.0] }, cpu_b=ClipmapVertex { position: [20.0, 0.0, 0.01"),
              std::string::npos)
        << err;
}

TEST(SeamBoundaries, PairsComeInOrderOfTheirInnerLoopWithBothSidesWalkingOneWay) {
    const SeamLattice lattice = three_level_lattice();
    auto pairs = selected_mating_boundaries(lattice.view(), lattice.draws, lattice.samples(), lattice.pixels());
    ASSERT_TRUE(pairs) << pairs.error();
    ASSERT_EQ(pairs.value().size(), 2u);
    const auto& centre_seam = pairs.value()[0];
    const auto& ring_seam = pairs.value()[1];
    // The centre's rim against the first ring's hole, then the first ring's
    // rim against the second ring's hole; pixels are (32 + 2i, 32 + 2j).
    EXPECT_EQ(centre_seam.inner_points.size(), 17u);
    EXPECT_EQ(centre_seam.outer_points.size(), 9u);
    EXPECT_EQ(centre_seam.inner_points[0], (std::array<float, 2>{28.0f, 28.0f}));
    EXPECT_EQ(centre_seam.inner_points[1], (std::array<float, 2>{28.0f, 30.0f}));
    EXPECT_EQ(centre_seam.outer_points[0], (std::array<float, 2>{28.0f, 28.0f}));
    EXPECT_EQ(centre_seam.outer_points[1], (std::array<float, 2>{28.0f, 32.0f}));
    EXPECT_EQ(ring_seam.inner_points[0], (std::array<float, 2>{24.0f, 24.0f}));
    EXPECT_EQ(ring_seam.outer_points[1], (std::array<float, 2>{24.0f, 32.0f}));
    EXPECT_EQ(ring_seam.inner_depths.size(), 17u);
    EXPECT_EQ(ring_seam.outer_depths.size(), 9u);
    EXPECT_FLOAT_EQ(centre_seam.outer_depths[1], 0.5f - 0.002f);
}

TEST(SeamBoundaries, AnOuterLoopWalkingTheOtherWayIsReversed) {
    // A u identity that bends with j: from the centre's corner the fine loop
    // leaves upwards, the coarse one (two steps out) sideways.
    SeamLattice lattice;
    lattice.uv_map = [](int i, int j) {
        return std::array<double, 2>{i + 0.5 * j + 0.3 * (j + 2) * (j + 2), static_cast<double>(j)};
    };
    lattice.add_centre(0);
    lattice.add_ring(1, 1);
    auto components = selected_boundary_components(lattice.view(), lattice.draws);
    ASSERT_TRUE(components) << components.error();
    const auto& outer_loop = components.value()[2].loop_vertices;
    ASSERT_EQ(lattice.lattice_of(outer_loop[1]), (std::array<int, 2>{0, -2}));  // walked sideways

    auto pairs = selected_mating_boundaries(lattice.view(), lattice.draws, lattice.samples(), lattice.pixels());
    ASSERT_TRUE(pairs) << pairs.error();
    ASSERT_EQ(pairs.value().size(), 1u);
    const auto& seam = pairs.value()[0];
    EXPECT_EQ(seam.inner_points[1], (std::array<float, 2>{28.0f, 30.0f}));  // (-2, -1)
    EXPECT_EQ(seam.outer_points[1], (std::array<float, 2>{28.0f, 32.0f}));  // (-2, 0), same side
    EXPECT_EQ(seam.outer_points[7], (std::array<float, 2>{32.0f, 28.0f}));  // (0, -2) last before closing
    EXPECT_EQ(seam.outer_points.front(), seam.outer_points.back());
}

TEST(SeamBoundaries, TotalOrderOfIdentities) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> ascending = {-nan, -inf, -1.0, -0.0, 0.0, 1e-300, 1.0, inf, nan};
    for (std::size_t a = 0; a < ascending.size(); ++a)
        for (std::size_t b = 0; b < ascending.size(); ++b)
            EXPECT_EQ(total_order_less(ascending[a], ascending[b]), a < b) << a << " " << b;
}

}  // namespace
}  // namespace qv::terrain::globe_scene
