// What the hybrid GPU tests share: one path tracer per suite (building it
// compiles every kernel, so a suite pays for it once), a typed readback of a
// tracked buffer, and the 8 x 8 scene the runtime contract's proof covers.
// (Not a `testing` namespace: the suites here name qv::testing unqualified.)
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "trace/hybrid/path_tracer.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "trace/hybrid/terrain_reference_desc.hpp"

namespace qv::trace::hybrid::fixtures {

class SharedTracerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto made = HybridPathTracer::create();
        ASSERT_TRUE(made.ok()) << made.error().display();
        tracer_.emplace(std::move(*made));
    }
    static void TearDownTestSuite() { tracer_.reset(); }
    static inline std::optional<HybridPathTracer> tracer_;
};

// The first `count` records of a buffer; a failed read is a test failure
// and leaves the records zeroed.
template <class T>
std::vector<T> read_records(const gpu::resources::TrackedBuffer& buffer, std::size_t count) {
    auto context = gpu::context::try_ctx();
    auto read = render_terrain::read_buffer((*context)->device(), (*context)->queue(), buffer, count * sizeof(T));
    EXPECT_TRUE(read.ok()) << read.error().full_text();
    std::vector<T> values(count);
    if (read.ok()) std::memcpy(values.data(), read->data(), count * sizeof(T));
    return values;
}

// The 8 x 8 scene over a flat 4 x 4 DEM that the kernel's proof covers.
inline TerrainReferenceDesc canonical_contract_desc() {
    TerrainReferenceDesc d;
    d.width = d.height = d.full_width = d.full_height = 8;
    d.dem_width = d.dem_height = 4;
    d.heights.assign(16, 0.0f);
    d.spacing = {1.0f, 1.0f};
    d.albedo = {0.6f, 0.6f, 0.6f};
    d.origin = {0.0f, 3.0f, 8.0f};
    d.look_at = {0.0f, 0.0f, 0.0f};
    d.up = {0.0f, 1.0f, 0.0f};
    d.fov_y = 45.0f;
    d.sun_azimuth_deg = 315.0f;
    d.sun_elevation_deg = 45.0f;
    d.sun_intensity = 2.5f;
    d.sun_color = {1.0f, 0.97f, 0.92f};
    d.env_intensity = 0.35f;
    d.spp = 1;
    d.max_frames = 4;
    d.min_frames = 2;
    return d;
}

}  // namespace qv::trace::hybrid::fixtures
