#include "terrain/clipmap/level.hpp"

#include <gtest/gtest.h>

#include "terrain/clipmap/support.hpp"
#include "foundation/crypto/sha256.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qv::terrain::clipmap {
namespace {

using namespace test;


ClipmapConfig config(std::uint32_t rings, std::uint32_t ring_res, std::uint32_t center_res, float skirt = 10.0f,
                     float morph = 0.3f) {
    return ClipmapConfig{rings, ring_res, center_res, skirt, morph};
}

float chebyshev(const ClipmapVertex& v) { return std::max(std::fabs(v.position[0]), std::fabs(v.position[1])); }

TEST(ClipmapGenerate, RingCountZeroIsTheCentreBlockAlone) {
    const auto mesh = clipmap_generate(config(0, 64, 64), {0, 0}, 1000);
    ASSERT_TRUE(mesh.ok()) << mesh.error().message();
    EXPECT_EQ(mesh->vertices.size(), 65u * 65u);
    EXPECT_EQ(mesh->triangle_count(), 64u * 64u * 2u);
    EXPECT_TRUE(mesh->rings.empty());
    EXPECT_EQ(mesh->center, (RingRange{0, 4225, 0, 8192 * 3}));
    // The centre block spans one eighth of the terrain: half-extent 62.5.
    EXPECT_EQ(mesh->vertices.front().position, (std::array<float, 3>{-62.5f, -62.5f, 0}));
    EXPECT_EQ(mesh->vertices.back().position, (std::array<float, 3>{62.5f, 62.5f, 0}));
    for (const ClipmapVertex& v : mesh->vertices) EXPECT_EQ(v.morph_data, (std::array<float, 2>{0, 0}));
}

TEST(ClipmapGenerate, RingsTileTheListsAndDoubleInWidth) {
    // E = 1000, C = 64: base cell 1000/512, h0 = 62.5; ring i adds 2^i * 125.
    const auto mesh = clipmap_generate(config(3, 64, 64), {0, 0}, 1000);
    ASSERT_TRUE(mesh.ok()) << mesh.error().message();
    ASSERT_EQ(mesh->rings.size(), 3u);
    EXPECT_EQ(mesh->triangle_count() * 3, mesh->indices.size());
    std::uint32_t next_vertex = mesh->center.vertex_count;
    std::uint32_t next_index = mesh->center.index_count;
    const float outer[] = {187.5f, 437.5f, 937.5f};
    const float inner[] = {62.5f, 187.5f, 437.5f};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const RingRange& r = mesh->rings[i];
        EXPECT_EQ(r.first_vertex, next_vertex) << "ring " << i;
        EXPECT_EQ(r.first_index, next_index) << "ring " << i;
        next_vertex += r.vertex_count;
        next_index += r.index_count;
        float max_radius = 0;
        std::size_t skirts = 0;
        for (std::uint32_t k = r.first_vertex; k < r.first_vertex + r.vertex_count; ++k) {
            const ClipmapVertex& v = mesh->vertices[k];
            EXPECT_EQ(v.morph_data[1], static_cast<float>(i));
            if (v.morph_data[0] < 0) {
                EXPECT_EQ(v.morph_data[0], -1.0f);
                const float radius = chebyshev(v);
                EXPECT_TRUE(radius == inner[i] || radius == outer[i]) << radius;
                ++skirts;
            }
            max_radius = std::max(max_radius, chebyshev(v));
        }
        EXPECT_EQ(max_radius, outer[i]) << "ring " << i;
        EXPECT_GT(skirts, 0u);
        for (std::uint32_t k = r.first_index; k < r.first_index + r.index_count; ++k) {
            EXPECT_GE(mesh->indices[k], r.first_vertex);
            EXPECT_LT(mesh->indices[k], r.first_vertex + r.vertex_count);
        }
    }
    EXPECT_EQ(next_vertex, mesh->vertices.size());
    EXPECT_EQ(next_index, mesh->indices.size());
}

TEST(ClipmapGenerate, FollowsAnOffsetCentre) {
    const auto mesh = clipmap_generate(config(1, 8, 8), {100, -50}, 1000);
    ASSERT_TRUE(mesh.ok());
    // Centre block half-extent 62.5 around (100, -50); u of x = 37.5 is 0.5375.
    EXPECT_EQ(mesh->vertices.front().position, (std::array<float, 3>{37.5f, -112.5f, 0}));
    EXPECT_FLOAT_EQ(mesh->vertices.front().uv[0], 0.5375f);
}

struct ValidationCase {
    const char* name;
    ClipmapConfig config;
    float cx, cy, extent, cell;
    const char* message;
};

TEST(ClipmapLevelValidation, MessagesInOrder) {
    const ValidationCase cases[] = {
        {"nan centre", config(2, 8, 8), kNaN, 0, 100, 1, "clipmap center must be finite"},
        {"infinite centre", config(2, 8, 8), 0, kInf, 100, 1, "clipmap center must be finite"},
        {"centre before extent", config(2, 8, 8), kNaN, 0, 0, 1, "clipmap center must be finite"},
        {"zero extent", config(2, 8, 8), 0, 0, 0, 1, "clipmap terrain extent must be finite and positive"},
        {"nan extent", config(2, 8, 8), 0, 0, kNaN, 1, "clipmap terrain extent must be finite and positive"},
        {"zero cell", config(2, 8, 8), 0, 0, 100, 0, "clipmap base cell size must be finite and positive"},
        {"infinite cell", config(2, 8, 8), 0, 0, 100, kInf, "clipmap base cell size must be finite and positive"},
        {"cell before resolution", config(2, 0, 0), 0, 0, 100, 0,
         "clipmap base cell size must be finite and positive"},
        {"zero centre resolution", config(2, 8, 0), 0, 0, 100, 1,
         "clipmap center and ring resolutions must be positive"},
        {"zero ring resolution", config(2, 0, 8), 0, 0, 100, 1,
         "clipmap center and ring resolutions must be positive"},
        {"32 rings", config(32, 1, 1), 0, 0, 100, 1, "clipmap ring count exceeds the checked LOD shift range"},
        {"nan skirt", config(2, 8, 8, kNaN), 0, 0, 100, 1, "clipmap skirt depth and morph range must be finite"},
        {"infinite morph", config(2, 8, 8, 1, kInf), 0, 0, 100, 1,
         "clipmap skirt depth and morph range must be finite"},
        {"centre square overflows", config(0, 1, 4294967295u), 0, 0, 100, 1,
         "clipmap center vertex count is out of range"},
        {"ring square overflows", config(1, 4294967295u, 4294967295u - 1), 0, 0, 100, 1,
         "clipmap ring vertex count is out of range"},
        {"ring square reaches 2^63", config(1, 1, 3037000492u), 0, 0, 100, 1,
         "clipmap ring vertex count is out of range"},
        {"ring total overflows", config(31, 1, 1000000000u), 0, 0, 100, 1,
         "clipmap ring vertex count is out of range"},
        // Centre (3037000490)^2 plus 2 * 3037000499^2: each fits, the sum does not.
        {"total overflows", config(1, 1, 3037000489u), 0, 0, 100, 1, "clipmap total vertex count is out of range"},
        {"65535 centre is 2^32 vertices", config(0, 64, 65535), 0, 0, 100, 1,
         "clipmap configuration exceeds the u32 mesh address space"},
    };
    for (const ValidationCase& c : cases) {
        const ClipmapLevel level = ClipmapLevel::planar(c.config, c.cx, c.cy, c.extent, c.cell);
        const auto checked = level.validate_generation_inputs();
        ASSERT_FALSE(checked.ok()) << c.name;
        EXPECT_EQ(checked.error().message(), c.message) << c.name;
        EXPECT_EQ(checked.error().kind(), ErrorKind::InvalidArgument) << c.name;
    }
}

TEST(ClipmapLevelValidation, LimitsThatPass) {
    EXPECT_TRUE(ClipmapLevel::planar(config(0, 64, 65534), 0, 0, 100, 1).validate_generation_inputs().ok());
    EXPECT_TRUE(ClipmapLevel::planar(config(31, 1, 1), 0, 0, 100, 1).validate_generation_inputs().ok());
    EXPECT_TRUE(ClipmapLevel::planar(config(2, 8, 8, -5, 0), 0, 0, 100, 1).validate_generation_inputs().ok());
}

TEST(ClipmapLevelMemoryBound, HugeResolutionsAreRefusedBeforeAllocating) {
    // 65534 passes the u32 index checks but would need about 150 GB of
    // vertices: generation must refuse it instead of allocating.
    ClipmapLevel level = ClipmapLevel::planar(config(0, 64, 65534), 0, 0, 100, 1);
    const auto generated = level.generate();
    ASSERT_FALSE(generated.ok());
    EXPECT_EQ(generated.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(generated.error().message(),
              "clipmap configuration needs up to 4294836225 vertices, over the limit of 16777216");
    EXPECT_EQ(level.mesh(), nullptr);
}

TEST(ClipmapLevelMemoryBound, LimitEdgeAndLargestCameraConfiguration) {
    // A 4095-cell centre block bounds at exactly 4096^2 = 2^24 vertices.
    EXPECT_TRUE(check_mesh_memory_bound(config(0, 64, 4095)).ok());
    EXPECT_EQ(check_mesh_memory_bound(config(0, 64, 4096)).error().kind(), ErrorKind::Budget);
    // The largest configuration a camera mode can ask for stays allowed.
    EXPECT_TRUE(check_mesh_memory_bound(config(8, 256, 256)).ok());
}

TEST(ClipmapLevelValidation, FailureStoresNoMesh) {
    ClipmapLevel level = ClipmapLevel::planar(config(32, 8, 8), 0, 0, 100, 1);
    const auto generated = level.generate();
    ASSERT_FALSE(generated.ok());
    EXPECT_EQ(generated.error().message(), "clipmap ring count exceeds the checked LOD shift range");
    EXPECT_EQ(level.mesh(), nullptr);
}

TEST(ClipmapGenerate, ZeroCentreResolutionFailsOnTheCellSizeFirst) {
    // E / (0 * 8) is infinite, which the cell-size check sees before the
    // resolution check.
    const auto mesh = clipmap_generate(config(2, 8, 0), {0, 0}, 100);
    ASSERT_FALSE(mesh.ok());
    EXPECT_EQ(mesh.error().message(), "clipmap base cell size must be finite and positive");
}

TEST(ClipmapLevel, RegenerationReplacesTheMesh) {
    ClipmapLevel level = ClipmapLevel::planar(config(1, 8, 8), 0, 0, 100, 1);
    const auto first = level.generate();
    ASSERT_TRUE(first.ok());
    const std::size_t count = (*first)->vertices.size();
    const auto second = level.generate();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ((*second)->vertices.size(), count);
    EXPECT_EQ(level.mesh(), *second);
    EXPECT_TRUE(level.take_mesh().has_value());
    EXPECT_EQ(level.mesh(), nullptr);
}

// The SHA-256 of a mesh's vertex, index and ring lists as the buffers hold them.
std::string mesh_digest(const ClipmapMesh& mesh) {
    foundation::crypto::Sha256Hasher hasher;
    const auto feed = [&](const auto& values) {
        hasher.update({reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(values[0])});
    };
    feed(mesh.vertices);
    feed(mesh.indices);
    feed(mesh.rings);
    const foundation::crypto::Sha256Digest digest = hasher.finish();
    return foundation::crypto::to_hex(digest);
}

// One thread builds the pieces one after another; any thread count must
// give the same lists byte for byte, and those of a build that made the
// centre block and the rings one at a time (the recorded digests).
TEST(ClipmapGenerate, EveryThreadCountBuildsTheSameLists) {
    // Tangent frame at (R, 0, 0): planar x east (+y ECEF), planar y north (+z), up +x.
    const foundation::math::DMat4 equator = foundation::math::DMat4::from_rows({0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1});
    const auto globe_frame = terrain::globe::GlobeFrame::globe({kEarth + 300.0, 0, 0}, kEarth);
    ASSERT_TRUE(globe_frame.ok());
    struct Case {
        const char* name;
        std::function<ClipmapLevel()> level;
        const char* digest;
    };
    const Case cases[] = {
        {"flat, centred", [] { return ClipmapLevel::planar(config(4, 16, 16), 0, 0, 1000, 1000.0f / 128.0f); },
         "20736ddb82dfb63be44d057c0765ab891a688c29c56afae1fec91b0192cc68a7"},
        // Off the lattice, with a centre block finer than the rings and a
        // wide morph band: every ring's lines, holes and weights differ.
        {"flat, offset", [] { return ClipmapLevel::planar(config(3, 12, 20, 5.0f, 0.5f), 37.25f, -11.5f, 800, 3.0f); },
         "e56f86a31694f22d9adb14ac8153e66d5704efd1da0aef58eb61bd1091c8c6ec"},
        // The last globe ring drops its outer skirts; every vertex is rebased.
        {"globe", [&] { return ClipmapLevel::globe(ClipmapConfig{3, 8, 8, 10.0f, 0.3f}, equator, *globe_frame,
                                                   {kEarth, 0, 0}, 1000, 10); },
         "be74a26bff7209bfe42bba792df7a7538775523cda38af3e115ff32e04915c72"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipmapLevel reference_level = c.level();
        const auto reference = reference_level.generate(1);
        ASSERT_TRUE(reference.ok()) << reference.error().message();
        const ClipmapMesh& want = **reference;
        ASSERT_FALSE(want.rings.empty());
        EXPECT_EQ(mesh_digest(want), c.digest);
        for (const unsigned threads : {2u, 3u, 16u}) {
            SCOPED_TRACE(threads);
            ClipmapLevel level = c.level();
            const auto built = level.generate(threads);
            ASSERT_TRUE(built.ok()) << built.error().message();
            const ClipmapMesh& got = **built;
            EXPECT_EQ(got.center, want.center);
            EXPECT_EQ(got.rings, want.rings);
            EXPECT_EQ(got.triangle_count(), want.triangle_count());
            EXPECT_EQ(got.indices, want.indices);
            ASSERT_EQ(got.vertices.size(), want.vertices.size());
            EXPECT_EQ(std::memcmp(got.vertices.data(), want.vertices.data(), want.vertices.size() * sizeof(ClipmapVertex)),
                      0);
        }
    }
}

TEST(LodVariantLattice, LevelsAndOverflows) {
    EXPECT_EQ(*lod_variant_lattice_level(28, 2), 30u);
    EXPECT_EQ(lod_variant_lattice_level(30, 1).error().message(), "clipmap LOD variant lattice scale overflow");
    EXPECT_EQ(lod_variant_lattice_level(4294967295u, 1).error().message(),
              "clipmap LOD variant lattice level overflow");
}

}  // namespace
}  // namespace qv::terrain::clipmap
