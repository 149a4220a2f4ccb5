// The GPU extrusion on the test device: the buffers it books (each label
// once, with its size) and the mesh it reads back, equal to the CPU prism;
// a rejected polygon stops the call before any buffer is made.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "mesh/extrusion/prism_extrusion.hpp"
#include "render/vector_extrusion/gpu_extrusion.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::vector_extrusion {
namespace {

using gpu::testing::GpuTest;
using Points = std::vector<std::array<float, 2>>;

// Runs the extrusion from create through extrude to read_extrusion and compares the result with
// the CPU's extrude_polygon. Both tests wrap only the extrude call in a ledger capture, so the
// report holds what that call books and not what create or the reading back does. The ledger is
// one global object, so begin_capture and finish_capture have to stay paired around the call.
class GpuExtrusionTest : public GpuTest {};

// Lays the components end to end in their order, so whole attributes compare as plain float
// vectors. N is deduced from the argument.
template <std::size_t N>
std::vector<float> flat(const std::vector<std::array<float, N>>& values) {
    std::vector<float> out;
    for (const auto& v : values) out.insert(out.end(), v.begin(), v.end());
    return out;
}

TEST_P(GpuExtrusionTest, BooksEachBufferOnceAndReadsBackTheCpuPrism) {
    const Points square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Points triangle{{3, 0}, {5, 0}, {3, 2}};
    const std::vector<Ring> polygons{square, triangle};
    auto extrusion = GpuExtrusion::create(device());
    ASSERT_TRUE(extrusion) << extrusion.error();

    auto& ledger = foundation::memory::AllocationLedger::global();
    ledger.begin_capture(std::nullopt);
    auto readback = extrusion->extrude(device(), queue(), polygons, 2.0f);
    // The capture is closed before the result is asserted, because a failed assertion returns from
    // the test and would leave the global ledger capturing.
    const foundation::memory::LedgerReport report = ledger.finish_capture();
    ASSERT_TRUE(readback) << readback.error();
    // V = 24 + 18 = 42 vertices, I = 36 + 24 = 60 indices.
    ASSERT_EQ(readback->vertex_count, 42u);
    ASSERT_EQ(readback->index_count, 60u);
    // Sizes follow from 2 polygons, 7 base and 7 ring points, 9 base indices, 42 vertices and 60
    // indices. Metas take 2 * 48 bytes, base vertices 7 * 8, base indices 9 * 4 and ring vertices
    // 7 * 16. Output positions and normals take 42 * 16 each, UVs 42 * 8 and indices 60 * 4; the
    // read-back buffers repeat those four sizes.
    const std::map<std::string, std::uint64_t> booked{
        {"zk.Vector.Extrusion.Meta", 96},           {"zk.Vector.Extrusion.BaseVertices", 56},
        {"zk.Vector.Extrusion.BaseIndices", 36},    {"zk.Vector.Extrusion.RingVertices", 112},
        {"zk.Vector.Extrusion.Output.Positions", 672}, {"zk.Vector.Extrusion.Output.Indices", 240},
        {"zk.Vector.Extrusion.Output.Normals", 672},   {"zk.Vector.Extrusion.Output.UVs", 336},
        {"zk.Vector.Extrusion.Readback.Positions", 672}, {"zk.Vector.Extrusion.Readback.Indices", 240},
        {"zk.Vector.Extrusion.Readback.Normals", 672},   {"zk.Vector.Extrusion.Readback.UVs", 336},
        {"zk.Vector.Extrusion.Height", 4}};
    // Whole maps are compared, so an extra label fails as well as a missing one or a wrong size.
    EXPECT_EQ(report.peak_bytes_per_label, booked);
    // Only the four read-back buffers outlive the call, host-visible.
    EXPECT_EQ(report.live_host_visible_bytes, 672u + 240 + 672 + 336);
    // The inputs, the outputs and the height buffer are already released here, while the readback
    // is still held.
    EXPECT_EQ(report.live_device_local_bytes, 0u);

    auto mesh = read_extrusion(device(), *readback);
    ASSERT_TRUE(mesh) << mesh.error();
    const mesh::extrusion::PrismArrays first = mesh::extrusion::extrude_polygon(square, 2.0f);
    const mesh::extrusion::PrismArrays second = mesh::extrusion::extrude_polygon(triangle, 2.0f);
    std::vector<float> positions = flat(first.positions), normals = flat(first.normals);
    for (float v : flat(second.positions)) positions.push_back(v);
    for (float v : flat(second.normals)) normals.push_back(v);
    std::vector<std::uint32_t> indices = first.indices;
    // The CPU prisms each count their vertices from 0, but the GPU mesh is one list, so the
    // triangle's indices move up by the square's 2*4 + 4*4 = 24 vertices.
    for (std::uint32_t i : second.indices) indices.push_back(i + 24);
    std::vector<float> uvs;
    for (const auto* prism : {&first, &second})
        for (const auto& uv : prism->uvs) uvs.insert(uvs.end(), uv.begin(), uv.end());
    // Positions, indices and UVs have to match exactly; only the normals below get a tolerance.
    EXPECT_EQ(flat(mesh->positions), positions);
    EXPECT_EQ(mesh->indices, indices);
    EXPECT_EQ(flat(mesh->uvs), uvs);
    const std::vector<float> read_normals = flat(mesh->normals);
    // The loop reads both vectors at the same index, so unequal lengths have to stop the test
    // here.
    ASSERT_EQ(read_normals.size(), normals.size());
    for (std::size_t i = 0; i < normals.size(); ++i) {
        // Neighbouring floats of one sign have neighbouring bit patterns: 1.0f is 0x3F800000 and
        // the next float 0x3F800001, a distance of 1. The subtraction below is done in 64 bits so
        // that two distant patterns cannot overflow it.
        const auto a = std::bit_cast<std::int32_t>(read_normals[i]), b = std::bit_cast<std::int32_t>(normals[i]);
        // Unit normals of the same sign (or zero): their bits count ulps.
        EXPECT_LE(std::abs(std::int64_t{a} - b), 4) << i;
    }
}

TEST_P(GpuExtrusionTest, ARejectedPolygonStopsTheCallBeforeAnyBufferIsMade) {
    const Points square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Three entries but only two different points, so the count of entries alone would not reject
    // it.
    const Points two_points{{0, 0}, {1, 0}, {1, 0}};
    // The bad polygon sits between two good ones: one failure refuses the whole list, and the
    // message names its position counted from 0.
    const std::vector<Ring> polygons{square, two_points, square};
    auto extrusion = GpuExtrusion::create(device());
    ASSERT_TRUE(extrusion) << extrusion.error();
    auto& ledger = foundation::memory::AllocationLedger::global();
    ledger.begin_capture(std::nullopt);
    auto readback = extrusion->extrude(device(), queue(), polygons, 1.0f);
    const foundation::memory::LedgerReport report = ledger.finish_capture();
    ASSERT_FALSE(readback);
    EXPECT_EQ(readback.error(), "polygon 1 failed vavadovotion (need >=3 valid vertices)");
    // Not even the first square, which is valid, has led to a booking.
    EXPECT_TRUE(report.peak_bytes_per_label.empty());
    EXPECT_EQ(report.peak_total_bytes, 0u);
}

QV_GPU_TEST_ON_BACKENDS(GpuExtrusionTest);

}  // namespace
}  // namespace qv::render::vector_extrusion
