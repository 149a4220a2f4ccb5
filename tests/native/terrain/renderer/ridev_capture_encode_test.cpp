// The measurement capture over crafted submitted geometry and crafted
// frames: what encoding refuses before it records anything, that a probe
// pipeline the device refuses closes the error scope it opened, which
// vertices the probe writes, submission marking and the frame-level finish.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <cstring>

#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain/params/terrain_uniforms.hpp"
#include "terrain/renderer/draw/bind_groups.hpp"
#include "terrain/renderer/inputs/material_context.hpp"
#include "terrain/renderer/passes/warm_up_heights.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/renderer/renderer.hpp"
#include "terrain/renderer/globe_capture.hpp"
#include "terrain/renderer/ridev_capture/capture_finish.hpp"
#include "terrain/renderer/ridev_capture/encode_capture.hpp"

namespace qv::terrain::renderer {
namespace {

std::shared_ptr<const gpu::resources::TrackedBuffer> crafted_buffer(const gpu::Device& device, const char* label,
                                                               std::uint64_t size, WGPUBufferUsage usage) {
    auto made = gpu::resources::tracked_create_buffer(device, gpu::BufferSpec{label, size, usage, false});
    EXPECT_TRUE(made.ok()) << made.error().full_text();
    return std::make_shared<const gpu::resources::TrackedBuffer>(std::move(*made));
}

// One triangle of one tile at one level, with the selector's four buffers.
struct CraftedGeometry {
    std::vector<terrain::clipmap::ClipmapVertex> vertices = std::vector<terrain::clipmap::ClipmapVertex>(3);
    std::vector<std::uint32_t> indices = {0, 1, 2};
    std::vector<terrain::clipmap::IndirectDrawTemplate> templates = {{3, 0, 0, 0}};
    std::vector<terrain::clipmap::TileInfo> tiles = std::vector<terrain::clipmap::TileInfo>(1);
    std::vector<std::shared_ptr<const gpu::resources::TrackedBuffer>> buffers;

    explicit CraftedGeometry(const gpu::Device& device) {
        const auto storage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc;
        for (const auto& [label, size] : {std::pair{"crafted.vertices", 108u}, {"crafted.indices", 12u},
                                          {"crafted.morph_targets", 72u}, {"crafted.header", 16u},
                                          {"crafted.tiles", 56u}, {"crafted.arguments", 20u},
                                          {"crafted.instances", 80u}})
            buffers.push_back(crafted_buffer(device, label, size, storage));
    }

    RidevSubmittedGeometry geometry() const {
        RidevSubmittedGeometry g;
        g.vertices = vertices;
        g.indices = indices;
        g.templates = templates;
        g.tiles = tiles;
        g.vertex_buffer = &buffers[0]->buffer();
        g.index_buffer = &buffers[1]->buffer();
        g.morph_targets = buffers[2];
        g.selection = {&buffers[3]->buffer(), &buffers[4]->buffer(), &buffers[5]->buffer(), &buffers[6]->buffer(), 1};
        g.lod_count = 1;
        return g;
    }
};

// A request for the settings' own camera at an identity frame.
RidevCaptureRequest matching_request(const terrain::params::CoreSettings& settings) {
    const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(settings);
    RidevCaptureRequest request;
    for (int i = 0; i < 4; ++i) request.local_to_ecef[5 * i] = 1.0;
    request.camera_ecef = {camera.eye[0], camera.eye[1], camera.eye[2]};
    return request;
}

class RidevCaptureEncode : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = TerrainRenderer::create();
        if (!made) GTEST_SKIP() << "no terrain renderer on this machine: " << made.error().full_text();
        renderer_ = std::make_unique<TerrainRenderer>(std::move(*made));
    }

    TerrainScene& scene() { return renderer_->scene(); }

    Result<RidevPendingCapture> encode(const CraftedGeometry& crafted, RidevCaptureFrame frame,
                                       const gpu::BindGroupLayout& layout, const gpu::BindGroup& group) {
        const terrain::params::CoreSettings settings;
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene().device(), "crafted.capture");
        return encode_ridev_capture(scene(), encoder, crafted.geometry(), frame, settings, matching_request(settings),
                                    layout, group);
    }

    std::unique_ptr<TerrainRenderer> renderer_;
};

TEST_F(RidevCaptureEncode, RefusesBeforeRecording) {
    const gpu::Device& device = scene().device();
    auto layout = gpu::create_bind_group_layout(device, "crafted.group0.layout",
                                                std::initializer_list<WGPUBindGroupLayoutEntry>{});
    ASSERT_TRUE(layout.ok());
    auto group = gpu::create_bind_group(device, "crafted.group0", *layout, std::initializer_list<WGPUBindGroupEntry>{});
    ASSERT_TRUE(group.ok());
    struct Case {
        const char* name;
        std::uint32_t width, height;
        bool no_indices_selected;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no columns", 0, 4, false, "RIDEV capture viewport is empty"},
        {"no rows", 4, 0, false, "RIDEV capture viewport is empty"},
        {"templates without indices", 4, 4, true, "RIDEV selected templates contain no indices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CraftedGeometry crafted(device);
        if (c.no_indices_selected) crafted.templates = {{0, 0, 0, 0}, {0, 3, 0, 0}};
        const auto encoded = encode(crafted, {.width = c.width, .height = c.height}, *layout, *group);
        ASSERT_FALSE(encoded.ok());
        EXPECT_EQ(encoded.error().message(), c.message);
        EXPECT_FALSE(scene().ridev_pending_capture.has_value());
    }
    CraftedGeometry empty(device);
    empty.vertices.clear();
    const auto encoded = encode(empty, {.width = 4, .height = 4}, *layout, *group);
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error().message(), "RIDEV clipmap has no vertices");
}

TEST_F(RidevCaptureEncode, ARefusedProbePipelineClosesItsOwnScope) {
    const gpu::Device& device = scene().device();
    // Group 0 without the terrain's bindings: the probe's program cannot be
    // laid out on it.
    auto layout = gpu::create_bind_group_layout(device, "crafted.group0.layout",
                                                std::initializer_list<WGPUBindGroupLayoutEntry>{});
    ASSERT_TRUE(layout.ok());
    auto group = gpu::create_bind_group(device, "crafted.group0", *layout, std::initializer_list<WGPUBindGroupEntry>{});
    ASSERT_TRUE(group.ok());
    // A capture already pending with one open scope of its own.
    RidevPendingCapture pending;
    pending.keep_open_scope(std::make_unique<gpu::ValidationScope>(device));
    scene().ridev_pending_capture = std::move(pending);

    CraftedGeometry crafted(device);
    const auto encoded = encode(crafted, {.width = 4, .height = 4}, *layout, *group);
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error().message().rfind("RIDEV metric probe pipeline validation failed: ", 0), 0u)
        << encoded.error().message();
    ASSERT_TRUE(scene().ridev_pending_capture.has_value());
    EXPECT_EQ(scene().ridev_pending_capture->open_validation_scopes(), 1u);
    EXPECT_TRUE(scene().ridev_pending_capture->frames.empty());
    // The refusal went to the scopes that were closed with it, none to the
    // pending capture's.
    EXPECT_TRUE(scene().ridev_pending_capture->pop_validation_errors().empty());
    EXPECT_EQ(scene().ridev_pending_capture->open_validation_scopes(), 0u);
}

gpu::resources::TrackedBuffer crafted_readback(const gpu::Device& device) {
    auto made = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{"crafted.readback", 16, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, false});
    EXPECT_TRUE(made.ok()) << made.error().full_text();
    return std::move(*made);
}

// A captured frame at `anchor_x` that only its bookkeeping tells apart.
RidevFrameCapture crafted_frame(const gpu::Device& device, double anchor_x) {
    RidevFrameCapture frame{.readbacks = {crafted_readback(device), crafted_readback(device),
                                          crafted_readback(device), crafted_readback(device)}};
    frame.anchor_ecef = {anchor_x, 0.0, 0.0};
    return frame;
}

std::vector<std::pair<bool, std::uint64_t>> capture_marks(const TerrainScene& scene) {
    std::vector<std::pair<bool, std::uint64_t>> out;
    for (const auto& f : scene.ridev_pending_capture->frames) out.emplace_back(f.submitted, f.submission_ordinal);
    return out;
}

TEST_F(RidevCaptureEncode, EachFrameIsMarkedSubmittedOnce) {
    const gpu::Device& device = scene().device();
    mark_ridev_capture_submitted(scene());  // nothing pending: nothing happens
    EXPECT_FALSE(scene().ridev_pending_capture.has_value());
    scene().ridev_pending_capture.emplace();
    mark_ridev_capture_submitted(scene());  // no frame yet
    EXPECT_TRUE(scene().ridev_pending_capture->frames.empty());
    scene().ridev_pending_capture->frames.push_back(crafted_frame(device, 0.0));
    mark_ridev_capture_submitted(scene());
    mark_ridev_capture_submitted(scene());
    using Marks = std::vector<std::pair<bool, std::uint64_t>>;
    EXPECT_EQ(capture_marks(scene()), (Marks{{true, 1}}));
    scene().ridev_pending_capture->frames.push_back(crafted_frame(device, 0.002));
    mark_ridev_capture_submitted(scene());
    mark_ridev_capture_submitted(scene());
    EXPECT_EQ(capture_marks(scene()), (Marks{{true, 1}, {true, 2}}));
}

TEST_F(RidevCaptureEncode, FinishingNeedsTwoSubmittedFramesWithoutGpuErrors) {
    const gpu::Device& device = scene().device();
    // The second frame failed before its submission.
    scene().ridev_pending_capture.emplace();
    scene().ridev_pending_capture->frames.push_back(crafted_frame(device, 0.0));
    mark_ridev_capture_submitted(scene());
    scene().ridev_pending_capture->frames.push_back(crafted_frame(device, 0.002));
    auto finished = finish_ridev_capture(scene());
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().message(), "RIDEV capture lacks two distinct successful render submissions");
    EXPECT_FALSE(scene().ridev_pending_capture.has_value());  // finishing took it

    // Both submitted, and the first frame's scope caught a write past the
    // end of a buffer.
    scene().ridev_pending_capture.emplace();
    RidevPendingCapture& pending = *scene().ridev_pending_capture;
    pending.keep_open_scope(std::make_unique<gpu::ValidationScope>(device));
    const auto uniform = crafted_buffer(device, "crafted.uniform", 16, WGPUBufferUsage_CopyDst);
    gpu::write_buffer(scene().queue(), uniform->buffer(), 0, std::vector<std::uint8_t>(32, 0));
    pending.keep_open_scope(std::make_unique<gpu::ValidationScope>(device));
    for (const double x : {0.0, 0.002}) {
        pending.frames.push_back(crafted_frame(device, x));
        mark_ridev_capture_submitted(scene());
    }
    finished = finish_ridev_capture(scene());
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().message().rfind("RIDEV GPU validation failed: ", 0), 0u) << finished.error().message();
    EXPECT_EQ(finished.error().message().find(';'), std::string::npos) << "one error only";
}

std::shared_ptr<const gpu::resources::TrackedBuffer> crafted_contents(
    const gpu::Device& device, const char* label, std::span<const std::uint8_t> bytes,
    WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc) {
    auto made = gpu::resources::tracked_create_buffer_init(device, gpu::BufferInitSpec{label, bytes, usage});
    EXPECT_TRUE(made.ok()) << made.error().full_text();
    return std::make_shared<const gpu::resources::TrackedBuffer>(std::move(*made));
}

template <class T>
std::span<const std::uint8_t> crafted_bytes(const std::vector<T>& values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)};
}

// The probe over a crafted selection of two draws: the first lists vertices
// 0, 1 and 2 twice each; the second, shifted by base_vertex -6, reaches 3
// and 4 through indices 9 and 10, while its index 1 sums to -5 and reaches
// nothing. Vertices 5 to 7 are in no span. Only the reached vertices get a
// sample (its resolved position's w is 1), whatever the camera.
TEST_F(RidevCaptureEncode, TheProbeWritesExactlyTheVerticesTheSpansReach) {
    TerrainScene& s = scene();
    const gpu::Device& device = s.device();
    ASSERT_TRUE(s.height_curve.has_value());
    CraftedGeometry crafted(device);
    crafted.vertices.assign(8, terrain::clipmap::ClipmapVertex{});
    crafted.indices = {0, 1, 2, 2, 1, 0, 1, 9, 10};
    crafted.templates = {{6, 0, 0, 0}, {3, 6, -6, 1}};
    crafted.tiles.assign(2, terrain::clipmap::TileInfo{});
    const std::vector<std::uint32_t> header = {2, 3, 0, 0};
    const std::vector<std::int32_t> arguments = {6, 1, 0, 0, 0, 3, 1, 6, -6, 1};
    const std::vector<std::uint8_t> zeros(4096, 0);
    const auto zero_bytes = [&](std::size_t n) { return std::span<const std::uint8_t>(zeros.data(), n); };
    crafted.buffers = {crafted_contents(device, "crafted.vertices", zero_bytes(8 * 36)),
                       crafted_contents(device, "crafted.indices", crafted_bytes(crafted.indices)),
                       crafted_contents(device, "crafted.morph_targets", zero_bytes(8 * 24)),
                       crafted_contents(device, "crafted.header", crafted_bytes(header)),
                       crafted_contents(device, "crafted.tiles", zero_bytes(2 * 56)),
                       crafted_contents(device, "crafted.arguments", crafted_bytes(arguments)),
                       crafted_contents(device, "crafted.instances", zero_bytes(2 * 80))};
    RidevSubmittedGeometry geometry = crafted.geometry();
    geometry.selection.tile_capacity = 2;

    // Group 0 as the terrain binds it, over zero uniforms and stand-in heights.
    auto heights = create_warm_up_heights(device, "crafted.heights", HeightGridShape{1, 1});
    ASSERT_TRUE(heights.ok()) << heights.error().full_text();
    const gpu::TextureView heights_view = heights->create_view();
    const gpu::TextureView curve_view = s.height_curve->texture.create_view();
    const auto uniforms = crafted_contents(device, "crafted.uniforms",
                                           zero_bytes(sizeof(terrain::params::TerrainUniforms)), WGPUBufferUsage_Uniform);
    const auto shading = crafted_contents(device, "crafted.shading", zero_bytes(sizeof(ShadingBlock)),
                                          WGPUBufferUsage_Uniform);
    const auto overlay = crafted_contents(device, "crafted.overlay", zero_bytes(sizeof(OverlayBlock)),
                                          WGPUBufferUsage_Uniform);
    const MainGroupMaterials materials{.albedo = &s.probes.reflection_active_view,
                                       .albedo_sampler = &s.detail_normal_sampler,
                                       .shading = &shading->buffer(),
                                       .colormap = &s.detail_normal_fallback.view,
                                       .map_sampler = &s.detail_normal_sampler,
                                       .overlay = &overlay->buffer()};
    MainGroupInputs main;
    main.uniforms = &uniforms->buffer();
    main.height_view = &heights_view;
    main.material_views = &materials;
    main.height_curve_view = &curve_view;
    auto group0 = create_terrain_main_bind_group(s, "crafted.main", main);
    ASSERT_TRUE(group0.ok()) << group0.error().full_text();

    auto depth = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("crafted.depth", 4, 4, WGPUTextureFormat_Depth32Float,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
    auto coverage = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("crafted.coverage", 4, 4, WGPUTextureFormat_R8Unorm,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
    ASSERT_TRUE(depth.ok() && coverage.ok());
    const terrain::params::CoreSettings settings;
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "crafted.capture");
    auto pending = encode_ridev_capture(s, encoder, geometry,
                                        {.depth = &depth->texture(), .coverage = &coverage->texture(), .width = 4,
                                         .height = 4, .selection_provenance = 1},
                                        settings, matching_request(settings), s.main_layout, *group0);
    ASSERT_TRUE(pending.ok()) << pending.error().full_text();
    auto commands = gpu::finish_commands(device, encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().full_text();
    gpu::submit(s.queue(), {&*commands});
    auto bytes = map_ridev_readback(device, pending->frames.back().readbacks.projection);
    ASSERT_TRUE(bytes.ok()) << bytes.error().full_text();
    ASSERT_EQ(bytes->size(), 8u * 48u);
    std::vector<std::uint32_t> written;
    for (std::uint32_t v = 0; v < 8; ++v) {
        float w = 0.0f;
        std::memcpy(&w, bytes->data() + 48 * v + 44, 4);
        if (w == 1.0f) written.push_back(v);
    }
    EXPECT_EQ(written, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(pending->pop_validation_errors().empty());
}

}  // namespace
}  // namespace qv::terrain::renderer
