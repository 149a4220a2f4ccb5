// The certified edge kernel on hand-made event records over a flat 8 x 8
// height field seen straight down into a 16 x 16 image: what it writes with
// the edge flag clear, in probe mode and for records outside the resident
// tile, the status bits of a receiver on a cell edge and of a projection on
// a pixel edge, the spectrum of a reused reservoir, the gradient and the
// guarded edge sums.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "trace/geometry_cert/gpu_audit.hpp"
#include "trace/inverse/edge_certify.hpp"
#include "trace/inverse/edge_chunk_gpu.hpp"
#include "inverse_gpu.hpp"

namespace qv::trace::inverse {
namespace {

namespace gc = qv::trace::geometry_cert;
using testing::InverseRig;
using testing::inverse_device;
using testing::inverse_queue;
using testing::make_rig;
using testing::overhead_desc;
using testing::shared_pipelines;

// Fills the audit buffer before a dispatch, so a word that still holds this value afterwards is
// taken as not written by the kernel.
constexpr std::uint32_t kAuditSentinel = 0xCDCDCDCDu;
// 528 bytes of audit are 132 words, which the tests address as 33 fields of four words.
constexpr std::size_t kAuditWords = 132;

// The 64-byte record the kernel reads, as four vectors of four. ids starts with the pixel index
// and the frame, and its last entry is a marker that must not be 0. The fourth components of
// receiver and normal carry the cell's x and z index.
struct EdgeEvent {
    std::array<std::uint32_t, 4> ids{};
    std::array<float, 4> receiver{}, normal{}, grad_weight{};
};
// Records are copied to the GPU and into projected events as raw bytes, so padding or a reordered
// member would shift the fields the kernel reads.
static_assert(sizeof(EdgeEvent) == 64);

// What one dispatch left behind, read back to the host. If run_edge stops early the audits stay
// empty, so a test should check their number before indexing them.
struct EdgeRun {
    std::vector<gc::GpuAuditRecord> audits;
    std::array<float, 3> sums{};
    float edge_mass = 0.0f;
    std::uint32_t status = 0;
};

// The target is all zeros, which makes a lit pixel's loss larger than a shadowed one's. Two frames
// with a tile size of 1 split into two tiles, which the tile tests depend on.
InverseSolveDesc edge_desc(std::uint32_t tile_size = 8) {
    InverseSolveDesc d = overhead_desc();
    d.width = d.height = 16;
    d.target_rgba.assign(4 * 256, 0);
    d.frames = 2;
    d.tile_size = tile_size;
    return d;
}

// The camera basis of frame 0 (every frame shares it).
const trace::hybrid::FrameUniforms& edge_camera(const InverseRig& rig) { return rig.scene.frame_uniforms()[0]; }

// Where the centre ray of pixel (col, row) meets the ground y = 0.
std::array<float, 3> ground_under_pixel(const InverseRig& rig, double col, double row) {
    const auto& u = edge_camera(rig);
    const double half_h = std::tan(0.5 * u.cam_fov_y), half_w = u.cam_aspect * half_h;
    // Rows count downwards while the vertical image axis points up, hence the flip: row 8 gives (1
    // - 8.5/16) * 2 - 1 = -0.0625, and column 8 gives nx = +0.0625.
    const double nx = (col + 0.5) / 16.0 * 2.0 - 1.0, ny = (1.0 - (row + 0.5) / 16.0) * 2.0 - 1.0;
    std::array<double, 3> d{};
    for (int k = 0; k < 3; ++k) d[k] = nx * half_w * u.cam_right[k] + ny * half_h * u.cam_up[k] + u.cam_forward[k];
    // The direction is left unnormalised because t only scales it to reach y = 0. The camera must
    // not look along the horizon, or d[1] would be zero.
    const double t = -u.cam_origin[1] / d[1];
    return {static_cast<float>(u.cam_origin[0] + t * d[0]), 0.0f, static_cast<float>(u.cam_origin[2] + t * d[2])};
}

// A record of pixel (col, row) whose receiver is the ground under the pixel
// centre, in the cell that contains it (grid origin -3.5, spacing 1).
EdgeEvent ground_event(const InverseRig& rig, std::uint32_t col, std::uint32_t row, std::uint32_t frame,
                       std::array<float, 3> weight = {1.0f, 2.0f, -3.0f}) {
    const auto p = ground_under_pixel(rig, col, row);
    EdgeEvent e;
    e.ids = {row * 16 + col, frame, 0, 1};
    // The cell index is the whole number of spacings from the grid origin: x = 0.3 gives
    // floor(3.8) = 3, the cell from -0.5 to 0.5. A test that moves the receiver must keep this
    // index in step unless a mismatch is its point.
    e.receiver = {p[0], p[1], p[2], std::floor(p[0] + 3.5f)};
    e.normal = {0.0f, 1.0f, 0.0f, std::floor(p[2] + 3.5f)};
    e.grad_weight = {weight[0], weight[1], weight[2], 0.0f};
    return e;
}

// The defaults describe a run whose event is accepted: full edge mode, channel 3 so that no
// channel mask applies, and sums that start at zero. Each test changes just the part it is about.
struct EdgeSetup {
    std::uint32_t flags = kInvFlagEdge;
    float channel = 3.0f;
    float reservoir_weight = 1.0f;
    std::uint32_t dispatch_frame = 1;  // the tile's last frame
    std::array<float, 3> initial_sums{};
};

// Uploads the state, runs the certified edge pipeline once over the records and reads the results
// back. It reports failures with EXPECT and an early return, because ASSERT needs a function
// returning void. The shared pipelines are dereferenced unchecked, so callers must have tested
// them for null first.
EdgeRun run_edge(const InverseRig& rig, const std::vector<EdgeEvent>& events, const EdgeSetup& setup) {
    EdgeRun out;
    const InversePipelines& pipelines = *shared_pipelines();
    // The spectral reservoir mode is on in every replay the edge term runs in.
    trace::hybrid::TerrainPtUniforms terrain = rig.scene.terrain_uniforms();
    terrain.mips[1] |= 4u;
    gpu::write_value(inverse_queue(), rig.scene.buffers().terrain_ubo.buffer(), terrain);
    // Snapshots (W, channel) in every slot, a grey replicate mean.
    const std::uint64_t p = rig.scene.pixel_count();
    // Zero slots are counted as one, so the snapshot block below is not empty.
    const std::uint32_t slots = std::max(rig.scene.params().ctrl[1], 1u);
    // The buffer holds slots + 2 blocks of one entry per pixel: a first block left at zero, one
    // block per snapshot slot, and the replicate mean at the end. With one slot and 256 pixels the
    // mean starts at entry 512.
    std::vector<std::array<float, 4>> v4(p * (slots + 2), {0.0f, 0.0f, 0.0f, 0.0f});
    for (std::uint64_t i = p; i < p * (slots + 1); ++i) v4[i] = {setup.reservoir_weight, setup.channel, 0.0f, 0.0f};
    for (std::uint64_t i = p * (slots + 1); i < v4.size(); ++i) v4[i] = {0.25f, 0.25f, 0.25f, 0.0f};
    gpu::write_buffer(inverse_queue(), rig.buffers.v4_buf.buffer(), 0,
                      gpu::bytes_of(std::span<const std::array<float, 4>>(v4)));
    // Clears the eight scalar words, among them the edge mass in word 5 and the status in word 7.
    // Tests that run twice on one rig would otherwise see the status bits and mass of the earlier
    // run.
    gpu::write_buffer(inverse_queue(), rig.buffers.u32_buf.buffer(), 0,
                      gpu::bytes_of(std::span<const std::uint32_t>(std::vector<std::uint32_t>(8, 0u))));

    // Starts from the scene's own parameters and replaces the mode flags and the record count.
    // With rsv0 set this way the gradient test compares against jump times weight with no further
    // factor.
    InvParams params = rig.scene.params();
    params.ctrl[0] = setup.flags;
    params.ctrl[2] = static_cast<std::uint32_t>(events.size());
    params.rsv0 = {1.0f, 0.0f, 0.0f, 0.0f};
    std::vector<std::uint8_t> bytes(events.size() * sizeof(EdgeEvent));
    std::memcpy(bytes.data(), events.data(), bytes.size());
    auto chunk = create_edge_chunk_buffers(inverse_device(), bytes, events.size(), params, false);
    EXPECT_TRUE(chunk.ok()) << chunk.error().full_text();
    if (!chunk.ok()) return out;
    // These queue writes come before the submit below, so the kernel finds the sentinel and the
    // chosen starting sums in place. The sentinel must cover each record's 132 words, or an
    // untouched field could not be told from a written one.
    gpu::write_buffer(inverse_queue(), chunk->audits.buffer(), 0,
                      gpu::bytes_of(std::span<const std::uint32_t>(
                          std::vector<std::uint32_t>(kAuditWords * events.size(), kAuditSentinel))));
    gpu::write_value(inverse_queue(), chunk->sums.buffer(), setup.initial_sums);
    // Group 0 depends on the frame that ends the dispatched tile, while group 2 binds the chunk's
    // own buffers. Changing the tile therefore means another group 0 only.
    auto g0 = create_certified_edge_group0(inverse_device(), pipelines, rig.scene, setup.dispatch_frame, *chunk, false);
    auto g2 = create_certified_edge_group2(inverse_device(), pipelines, rig.scene, rig.buffers, *chunk, false);
    EXPECT_TRUE(g0.ok() && g2.ok());
    if (!g0.ok() || !g2.ok()) return out;
    {
        // The scope has to be open before encoding starts and is closed after the submit, so that
        // validation errors from recording as well as from submitting fall inside it.
        gpu::ValidationScope scope(inverse_device());
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(inverse_device(), "edge kernel test");
        {
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "edge kernel test pass");
            pass.set_pipeline(pipelines.pipeline(InversePipeline::CertifiedEdge));
            pass.set_bind_group(0, *g0);
            pass.set_bind_group(1, rig.scene.groups().g1);
            pass.set_bind_group(2, *g2);
            pass.set_bind_group(3, rig.scene.groups().g3_edge);
            // Rounds up to whole workgroups of 256 invocations: 1 to 256 records need one group,
            // 257 need two.
            pass.dispatch(static_cast<std::uint32_t>((events.size() + 255) / 256), 1, 1);
        }
        auto commands = gpu::finish_commands(inverse_device(), encoder);
        EXPECT_TRUE(commands.ok());
        if (!commands.ok()) return out;
        gpu::submit(inverse_queue(), {&*commands});
        auto verdict = scope.close();
        EXPECT_TRUE(verdict.ok() && *verdict == std::nullopt);
    }
    auto audit_bytes = read_buffer(inverse_device(), inverse_queue(), chunk->audits, 528 * events.size());
    auto sum_bytes = read_buffer(inverse_device(), inverse_queue(), chunk->sums, 12);
    auto scalar_bytes = read_buffer(inverse_device(), inverse_queue(), rig.buffers.u32_buf, 32);
    EXPECT_TRUE(audit_bytes.ok() && sum_bytes.ok() && scalar_bytes.ok());
    if (!audit_bytes.ok() || !sum_bytes.ok() || !scalar_bytes.ok()) return out;
    auto decoded = gc::decode_gpu_audit_bytes(*audit_bytes);
    EXPECT_TRUE(decoded.ok());
    // EXPECT above does not stop the function, so the loop condition itself guards against reading
    // a failed decode.
    for (std::size_t i = 0; decoded.ok() && i < decoded->size(); ++i) out.audits.push_back((*decoded)[i]);
    std::memcpy(out.sums.data(), sum_bytes->data(), 12);
    // The scalar buffer is typed as 32-bit words, yet word 5 holds the bits of a float. The copy
    // keeps those bits where a conversion would change the value.
    std::memcpy(&out.edge_mass, scalar_bytes->data() + 4 * 5, 4);
    std::memcpy(&out.status, scalar_bytes->data() + 4 * 7, 4);
    return out;
}

// The audit's 132 words, for comparisons against the sentinel.
std::array<std::uint32_t, kAuditWords> words_of(const gc::GpuAuditRecord& a) {
    std::array<std::uint32_t, kAuditWords> w{};
    // Copies the record whole, so it must be no larger than the 528 bytes of the array.
    std::memcpy(w.data(), &a, sizeof(a));
    return w;
}

// True only if all four words still hold the sentinel, so a field written in part counts as
// touched. The field index runs from 0 to 32.
bool field_untouched(const gc::GpuAuditRecord& a, std::size_t field) {
    const auto w = words_of(a);
    for (std::size_t k = 0; k < 4; ++k)
        if (w[4 * field + k] != kAuditSentinel) return false;
    return true;
}

// Gives each test its own rig, since the runs overwrite the scene's uniform and reservoir buffers.
class EdgeKernel : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked first because run_edge dereferences the pipelines without a test of its own.
        ASSERT_NE(shared_pipelines(), nullptr);
        rig_ = make_rig(edge_desc());
        ASSERT_TRUE(rig_);
        const auto& u = edge_camera(*rig_);
        // The projection cases below rely on an axis-aligned camera.
        ASSERT_EQ(u.cam_forward, (trace::hybrid::Float3{0.0f, -1.0f, 0.0f}));
        ASSERT_EQ(u.cam_up, (trace::hybrid::Float3{0.0f, 0.0f, -1.0f}));
    }
    std::optional<InverseRig> rig_;
};

TEST_F(EdgeKernel, WithTheEdgeFlagClearNothingIsWrittenNotEvenAStatusBit) {
    EdgeEvent bad = ground_event(*rig_, 8, 8, 1);
    // The second record is invalid on purpose. If the kernel validated records before looking at
    // the edge flag, it would show up as a status bit.
    bad.ids[3] = 0;  // a marker the full run would reject
    EdgeSetup setup;
    setup.flags = kInvFlagSpatial | kInvFlagScore;
    // Non-zero starting sums tell a buffer left alone from one that was cleared.
    setup.initial_sums = {1.0f, 2.0f, 3.0f};
    const EdgeRun run = run_edge(*rig_, {ground_event(*rig_, 8, 8, 1), bad}, setup);
    ASSERT_EQ(run.audits.size(), 2u);
    for (const auto& a : run.audits)
        for (std::uint32_t w : words_of(a)) ASSERT_EQ(w, kAuditSentinel);
    EXPECT_EQ(run.sums, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.edge_mass, 0.0f);
}

TEST_F(EdgeKernel, ProbeModeWritesOnlyTheProvenanceBlock) {
    EdgeSetup setup;
    setup.flags = kInvFlagEdge | kInvFlagEdgeProbe;
    const EdgeRun run = run_edge(*rig_, {ground_event(*rig_, 8, 8, 1)}, setup);
    ASSERT_EQ(run.audits.size(), 1u);
    const auto& a = run.audits[0];
    for (std::size_t field = 0; field < 33; ++field) {
        // Fields 14 to 26 are the 13 provenance fields. The loop checks both directions: these
        // must have been written, and the 20 others must still hold the sentinel.
        const bool provenance = field >= 14 && field <= 26;
        EXPECT_EQ(field_untouched(a, field), !provenance) << field;
    }
    const auto& u = edge_camera(*rig_);
    const float half_h = std::tan(0.5f * u.cam_fov_y);
    // The first two components are the sub-pixel offsets, which a full run fills in later. The
    // probe leaves them at zero and reports only the tangents of the half field of view.
    EXPECT_EQ(a.camera_projection[0], 0.0f);
    EXPECT_EQ(a.camera_projection[1], 0.0f);
    EXPECT_NEAR(a.camera_projection[2], half_h, 1e-6f);
    EXPECT_NEAR(a.camera_projection[3], u.cam_aspect * half_h, 1e-6f);
    // Image width and height come first, then the column and row of the pixel.
    EXPECT_EQ(a.camera_dimensions, (gc::AuditU32{16u, 16u, 8u, 8u}));
    EXPECT_EQ(a.source_seed[2], 1u);
    EXPECT_EQ(run.sums, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(run.edge_mass, 0.0f);
    EXPECT_EQ(run.status, 0u);
    // What the probe reports is a provenance the host accepts.
    auto provenance = gc::gpu_edge_provenance(a);
    ASSERT_TRUE(provenance.ok()) << gc::uncertifiable_name(provenance.error());
    EXPECT_EQ(provenance->camera.px, 8u);
    EXPECT_FALSE(provenance->reused_reservoir);
}

TEST_F(EdgeKernel, ProbeModeStillRejectsBadStateWithBitOne) {
    EdgeSetup setup;
    setup.flags = kInvFlagEdge | kInvFlagEdgeProbe;
    // Channels are whole numbers from 0 to 3, so 1.5 has no meaning as a reservoir state. The
    // rejection comes before the provenance is stored, and the whole record keeps the sentinel.
    setup.channel = 1.5f;  // not an integral channel
    const EdgeRun run = run_edge(*rig_, {ground_event(*rig_, 8, 8, 1)}, setup);
    ASSERT_EQ(run.audits.size(), 1u);
    EXPECT_EQ(run.status, 1u);
    for (std::uint32_t w : words_of(run.audits[0])) ASSERT_EQ(w, kAuditSentinel);
}

TEST(EdgeKernelTiles, ARecordOutsideTheResidentTileIsSkippedWithoutAStatusBit) {
    ASSERT_NE(shared_pipelines(), nullptr);
    std::optional<InverseRig> rig = make_rig(edge_desc(1));
    ASSERT_TRUE(rig);
    EdgeSetup setup;
    setup.dispatch_frame = 1;  // with one slot the tile is frame 1 alone
    // The event belongs to frame 0 while the dispatch holds frame 1. A chunk is dispatched once
    // for each tile over the same records, so a record of another frame is normal there and must
    // not raise an error bit.
    const EdgeRun run = run_edge(*rig, {ground_event(*rig, 8, 8, 0)}, setup);
    ASSERT_EQ(run.audits.size(), 1u);
    for (std::uint32_t w : words_of(run.audits[0])) ASSERT_EQ(w, kAuditSentinel);
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.sums, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
}

TEST_F(EdgeKernel, AcceptedEventsGiveJumpTimesWeightAndSumsOfTheirGradients) {
    const EdgeRun run =
        run_edge(*rig_, {ground_event(*rig_, 8, 8, 1), ground_event(*rig_, 9, 7, 1, {-0.5f, 0.25f, 4.0f})}, {});
    ASSERT_EQ(run.audits.size(), 2u);
    EXPECT_EQ(run.status, 0u);
    const std::array<std::array<float, 3>, 2> weights{{{1.0f, 2.0f, -3.0f}, {-0.5f, 0.25f, 4.0f}}};
    std::array<float, 3> expected_sums{};
    float mass = 0.0f;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& a = run.audits[i];
        const float jump = a.loss_jump[2];
        ASSERT_TRUE(std::isfinite(jump));
        // Black target, lit ground: the shadowed pixel is closer, a positive jump.
        EXPECT_GT(jump, 0.0f) << i;
        // The first two components are the losses on the two sides of the shadow edge. Against a
        // black target the lit side lies farther away, so the first is the larger.
        EXPECT_GT(a.loss_jump[0], a.loss_jump[1]) << i;
        // The receiver was built from the pixel centre, so its projection should fall back on it,
        // within the rounding of the f32 arithmetic.
        EXPECT_LT(std::fabs(a.camera_projection[0]), 1e-3f) << i;
        EXPECT_LT(std::fabs(a.camera_projection[1]), 1e-3f) << i;
        EXPECT_EQ(a.camera_ray[3], 1.0f) << i;
        for (int k = 0; k < 3; ++k) {
            // Exact equality is intended: the gradient is one f32 product of the stored jump and
            // the weight, and the host repeats the same multiplication.
            EXPECT_EQ(a.gradient[k], jump * weights[i][k]) << i << " " << k;
            expected_sums[k] += a.gradient[k];
        }
        // The mass adds up the size of the jumps without the weights, so it does not cancel when
        // gradients of opposite sign do.
        mass += std::fabs(jump);
        // Overhead sun on flat ground: full cosine, albedo 0.5.
        EXPECT_EQ(a.surface_albedo[3], 1.0f);
        EXPECT_NEAR(a.surface_albedo[0], 0.5f, 1e-6f);
    }
    // Two additions from zero give the same f32 sum in either order.
    EXPECT_EQ(run.sums, expected_sums);
    EXPECT_EQ(run.edge_mass, mass);
}

TEST_F(EdgeKernel, ChannelThreeUsesTheFullSpectrumAndChannelsBelowItTheChannelMask) {
    // Clear air (turbidity 1): the spectrum is the light colour itself, with
    // baseline 0.25 and residual (0.75, 0.25, 0).
    trace::hybrid::LightingUniforms lighting = rig_->scene.lighting_uniforms();
    lighting.light_color = {1.0f, 0.5f, 0.25f};
    // One write serves the four cases, because run_edge rewrites the terrain uniforms, the
    // reservoirs and the scalars but leaves the lighting alone.
    gpu::write_value(inverse_queue(), rig_->scene.buffers().lighting_ubo.buffer(), lighting);
    struct Case {
        float channel;
        std::array<float, 3> sampled;  // baseline + mask x residual x W, W = 2
    };
    // Channel 0 gives 0.25 + 0.75 x 2 = 1.75 in red and the baseline elsewhere. Channel 2 has no
    // residual, so the weight changes nothing. Channel 3 returns the light colour itself, without
    // the factor W.
    for (const Case c : {Case{3.0f, {1.0f, 0.5f, 0.25f}}, Case{0.0f, {1.75f, 0.25f, 0.25f}},
                         Case{1.0f, {0.25f, 0.75f, 0.25f}}, Case{2.0f, {0.25f, 0.25f, 0.25f}}}) {
        EdgeSetup setup;
        setup.channel = c.channel;
        setup.reservoir_weight = 2.0f;
        const EdgeRun run = run_edge(*rig_, {ground_event(*rig_, 8, 8, 1)}, setup);
        ASSERT_EQ(run.audits.size(), 1u);
        const auto& a = run.audits[0];
        EXPECT_EQ(run.status, 0u) << c.channel;
        // The fourth component flags a reused reservoir, which is a channel below 3.
        EXPECT_EQ(a.sun_provenance[3], c.channel < 3.0f ? 1.0f : 0.0f) << c.channel;
        EXPECT_EQ(a.reservoir_provenance[1], c.channel);
        // The values are sums of small binary fractions and exact in f32, so no tolerance is
        // needed.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(a.sampled_spectrum[k], c.sampled[k]) << c.channel << " " << k;
        // The sun straight up stays (0, 1, 0) after one or two normalisations.
        EXPECT_EQ(a.sun_provenance[1], 1.0f);
        // The direct sun term is albedo x sampled spectrum x cosine.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.radiance_sun[k], 0.5f * c.sampled[k], 1e-6f) << k;
    }
}

TEST_F(EdgeKernel, AReceiverOnItsCellsEdgeIsRejectedWithBitOne) {
    EdgeEvent e = ground_event(*rig_, 8, 8, 1);
    // For cell 3 this is -0.5, which f32 represents exactly, so the receiver sits on the line and
    // not merely near it. The kernel wants it strictly inside the cell.
    e.receiver[0] = e.receiver[3] - 3.5f;  // exactly the cell's first x line
    const EdgeRun run = run_edge(*rig_, {e}, {});
    EXPECT_EQ(run.status, 1u);
    // Field 7 is among those a full run writes, so the sentinel there shows that the event was
    // dropped before that point.
    EXPECT_TRUE(field_untouched(run.audits[0], 7));
    EXPECT_EQ(run.sums, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
}

TEST_F(EdgeKernel, ASubPixelOffsetOfExactlyHalfAPixelIsRejectedWithBitEight) {
    // The ground point under the camera projects to the corner shared by
    // columns 7 and 8: offset +0.5 from column 7, -0.5 from column 8.
    for (std::uint32_t col : {7u, 8u}) {
        EdgeEvent e = ground_event(*rig_, col, 8, 1);
        // Cell 3 runs from -0.5 to 0.5, so x = 0 lies well inside it and passes the cell check.
        // That leaves the pixel edge as the only reason to reject: x = 0 maps to image position
        // 8.0, while the centres of columns 7 and 8 are at 7.5 and 8.5.
        e.receiver[0] = 0.0f;
        e.receiver[3] = 3.0f;
        const EdgeRun run = run_edge(*rig_, {e}, {});
        EXPECT_EQ(run.status, 8u) << col;
        EXPECT_EQ(run.audits[0].camera_projection[0], 0.0f) << col;  // not rewritten
        EXPECT_EQ(run.sums, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    }
}

TEST_F(EdgeKernel, AnOverflowingRunningSumSetsBit32AndDropsThatAdd) {
    EdgeSetup setup;
    const float max = std::numeric_limits<float>::max();
    setup.initial_sums = {max, 0.0f, 0.0f};
    // The weight of 3e38 makes the first gradient component huge but still finite, so the overflow
    // happens in the running sum and not in the product.
    const EdgeRun run = run_edge(*rig_, {ground_event(*rig_, 8, 8, 1, {3e38f, 1.0f, 1.0f})}, setup);
    ASSERT_EQ(run.audits.size(), 1u);
    const auto& a = run.audits[0];
    ASSERT_TRUE(std::isfinite(a.gradient[0]));
    // Near the largest float neighbouring values are about 2e31 apart, and adding much less than
    // that would round back to the maximum. A gradient above 1e33 makes sure the sum really
    // overflows.
    ASSERT_GT(a.gradient[0], 1e33f);
    EXPECT_EQ(run.status, 32u);
    // The guard works on each component by itself: the first keeps its old value while the other
    // two still take their gradients.
    EXPECT_EQ(run.sums[0], max);
    EXPECT_EQ(run.sums[1], a.gradient[1]);
    EXPECT_EQ(run.sums[2], a.gradient[2]);
}

TEST(EdgeChunkBuild, ProjectedEventsArePackedIntoChunksThatTheKernelReplays) {
    ASSERT_NE(shared_pipelines(), nullptr);
    std::optional<InverseRig> rig = make_rig(edge_desc(1));
    ASSERT_TRUE(rig);
    gc::TrackedVec<gc::ProjectedEvent> projected("inverse-cert-projected-events");
    // Different columns let the test recognise afterwards which event ended up in which chunk.
    const std::array<std::uint32_t, 3> columns{6, 8, 9};
    for (std::uint32_t col : columns) {
        const EdgeEvent e = ground_event(*rig, col, 8, 1);
        gc::ProjectedEvent p;
        // The projected event carries the finished GPU record as bytes, so the hand-made record
        // can stand in for a certified one.
        std::memcpy(p.gpu_record.data(), &e, sizeof(e));
        ASSERT_TRUE(projected.push_back(p).ok());
    }
    EdgeChunkSettings settings;
    settings.base = rig->scene.params();
    settings.replicates = 1;
    // 1056 / 528 = 2 records a chunk, so three events split into [0,2) and [2,3), a full chunk and
    // a partial one.
    settings.binding_limit = 1056;  // two audits a binding
    settings.frames = 2;
    settings.tile = 1;
    settings.spp = 1;
    // The host copy of the records is booked only while it is uploaded.
    const auto host_visible = [] { return foundation::memory::AllocationLedger::global().totals().live_host_visible_bytes; };
    const std::uint64_t host_before = host_visible();
    auto chunks = build_edge_chunks(inverse_device(), *shared_pipelines(), rig->scene, rig->buffers, projected, settings);
    ASSERT_TRUE(chunks.ok()) << chunks.error().full_text();
    // Compared while the chunks are still alive, so the buffers they keep must not count as host
    // visible either.
    EXPECT_EQ(host_visible(), host_before);
    ASSERT_EQ(chunks->size(), 2u);
    const auto& first = (*chunks)[0];
    const auto& second = (*chunks)[1];
    EXPECT_EQ(first.first, 0u);
    EXPECT_EQ(first.end, 2u);
    EXPECT_EQ(first.count, 2u);
    EXPECT_EQ(second.first, 2u);
    EXPECT_EQ(second.end, 3u);
    // The tile groups follow from frames and tile size, not from the number of events.
    EXPECT_EQ(first.tile_groups.size(), 2u);  // tiles end at frames 0 and 1
    EXPECT_EQ(first.buffers.audits.size(), 1056u);
    EXPECT_EQ(second.buffers.events.size(), 64u);
    EXPECT_EQ(first.replicate_reciprocal, 1.0f);
    EXPECT_EQ(first.pixel_reciprocal, 1.0f / 256.0f);
    // One over frames times samples per pixel, 1 / (2 x 1).
    EXPECT_EQ(first.sample_reciprocal, 0.5f);

    // The second chunk's record, replayed in the tile of its frame.
    trace::hybrid::TerrainPtUniforms terrain = rig->scene.terrain_uniforms();
    terrain.mips[1] |= 4u;
    gpu::write_value(inverse_queue(), rig->scene.buffers().terrain_ubo.buffer(), terrain);
    const std::uint64_t p = rig->scene.pixel_count();
    // One slot gives three blocks per pixel. The fill puts weight 1 and channel 3 in the first
    // two, and the loop below turns the last into the grey mean.
    std::vector<std::array<float, 4>> v4(p * 3, {1.0f, 3.0f, 0.0f, 0.0f});
    for (std::uint64_t i = 2 * p; i < 3 * p; ++i) v4[i] = {0.25f, 0.25f, 0.25f, 0.0f};
    gpu::write_buffer(inverse_queue(), rig->buffers.v4_buf.buffer(), 0,
                      gpu::bytes_of(std::span<const std::array<float, 4>>(v4)));
    {
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(inverse_device(), "edge chunk test");
        // The chunk runs over both tiles, as it would in a full replay. The event of frame 1 is
        // skipped in the tile ending at frame 0 and counted in the other, so the sums must hold
        // its gradient exactly once.
        for (const gpu::BindGroup& tile : second.tile_groups) {
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "edge chunk test pass");
            pass.set_pipeline(shared_pipelines()->pipeline(InversePipeline::CertifiedEdge));
            pass.set_bind_group(0, tile);
            pass.set_bind_group(1, rig->scene.groups().g1);
            pass.set_bind_group(2, second.group2);
            pass.set_bind_group(3, rig->scene.groups().g3_edge);
            pass.dispatch(1, 1, 1);
        }
        auto commands = gpu::finish_commands(inverse_device(), encoder);
        ASSERT_TRUE(commands.ok());
        gpu::submit(inverse_queue(), {&*commands});
    }
    auto audit = read_buffer(inverse_device(), inverse_queue(), second.buffers.audits, 528);
    auto sums = read_buffer(inverse_device(), inverse_queue(), second.buffers.sums, 12);
    ASSERT_TRUE(audit.ok() && sums.ok());
    auto decoded = gc::decode_gpu_audit_bytes(*audit);
    ASSERT_TRUE(decoded.ok());
    const gc::GpuAuditRecord a = (*decoded)[0];
    // Column 9 is the third event, which proves that the second chunk starts at event 2 and does
    // not repeat the first one.
    EXPECT_EQ(a.camera_dimensions[2], 9u);
    EXPECT_GT(a.loss_jump[2], 0.0f);
    std::array<float, 3> sum{};
    std::memcpy(sum.data(), sums->data(), 12);
    EXPECT_EQ(sum, (std::array<float, 3>{a.gradient[0], a.gradient[1], a.gradient[2]}));

    // No events, no chunks; a binding that holds no audit refuses.
    gc::TrackedVec<gc::ProjectedEvent> none("inverse-cert-projected-events");
    auto empty = build_edge_chunks(inverse_device(), *shared_pipelines(), rig->scene, rig->buffers, none, settings);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    settings.binding_limit = 527;
    auto refused = build_edge_chunks(inverse_device(), *shared_pipelines(), rig->scene, rig->buffers, projected, settings);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "inverse event record exceeds adapter storage binding size");
}

TEST(EdgeChunkBuild, TheProbeRunOverEveryTileLeavesOneProvenanceOfTheDrawnPixel) {
    ASSERT_NE(shared_pipelines(), nullptr);
    std::optional<InverseRig> rig = make_rig(edge_desc(1));
    ASSERT_TRUE(rig);
    trace::hybrid::TerrainPtUniforms terrain = rig->scene.terrain_uniforms();
    terrain.mips[1] |= 4u;
    gpu::write_value(inverse_queue(), rig->scene.buffers().terrain_ubo.buffer(), terrain);
    const std::uint64_t p = rig->scene.pixel_count();
    gpu::write_buffer(inverse_queue(), rig->buffers.v4_buf.buffer(), 0,
                      gpu::bytes_of(std::span<const std::array<float, 4>>(
                          std::vector<std::array<float, 4>>(p * 3, {2.0f, 1.0f, 0.0f, 0.0f}))));
    EdgeChunkSettings settings;
    settings.base = rig->scene.params();
    settings.replicates = 16;
    settings.binding_limit = 1 << 20;
    settings.frames = 2;
    settings.tile = 1;
    settings.spp = 1;
    // Pixel index 91 is row 5, column 11, so swapped coordinates would be noticed.
    auto probe = build_edge_probe(inverse_device(), *shared_pipelines(), rig->scene, rig->buffers, 5 * 16 + 11, 0, 0,
                                  settings);
    ASSERT_TRUE(probe.ok()) << probe.error().full_text();
    EXPECT_EQ(probe->count, 1u);
    ASSERT_EQ(probe->tile_groups.size(), 2u);
    EXPECT_EQ(probe->buffers.audits.size(), 528u);
    {
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(inverse_device(), "edge probe test");
        // The probe is recorded for both tiles, but only the one that holds frame 0 writes the
        // record. The other leaves it as it is, so the result does not depend on the order of the
        // tiles.
        for (std::size_t tile = 0; tile < probe->tile_groups.size(); ++tile)
            record_edge_chunk_pass(encoder, *shared_pipelines(), rig->scene, *probe, tile, "inv-edge-provenance");
        auto commands = gpu::finish_commands(inverse_device(), encoder);
        ASSERT_TRUE(commands.ok());
        gpu::submit(inverse_queue(), {&*commands});
    }
    auto audit = read_buffer(inverse_device(), inverse_queue(), probe->buffers.audits, 528);
    auto sums = read_buffer(inverse_device(), inverse_queue(), probe->buffers.sums, 12);
    ASSERT_TRUE(audit.ok() && sums.ok());
    auto provenance = edge_provenance_from_probe(*audit);
    ASSERT_TRUE(provenance.ok()) << provenance.error().message();
    EXPECT_EQ(provenance->camera.px, 11u);
    EXPECT_EQ(provenance->camera.py, 5u);
    EXPECT_EQ(provenance->frame, 0u);
    EXPECT_TRUE(provenance->reused_reservoir);
    EXPECT_EQ(provenance->channel, 1.0f);
    EXPECT_EQ(provenance->reservoir_weight, 2.0f);
    EXPECT_EQ(provenance->texel_w, 8u);
    // The probe stops at the provenance and must leave the gradient sums untouched.
    EXPECT_EQ(*sums, std::vector<std::uint8_t>(12, 0));

    // Flat ground under a sun straight up casts no shadow boundary: the
    // certificate is empty and so is the work's chunk list.
    const InverseSolveDesc d = edge_desc(1);
    EdgeSceneInput input;
    input.heights = d.heights;
    input.dem_w = d.dem_w;
    input.dem_h = d.dem_h;
    input.width = d.width;
    input.height = d.height;
    input.replicates = 16;
    input.frames = 2;
    EdgeDraw draw;
    draw.pixel = 5 * 16 + 11;
    draw.replicate = 3;
    draw.axis = 1;
    // The grid lines lie at half-integers, so 0.25 falls inside a cell and within the field.
    draw.c = 0.25;
    auto work = prepare_edge_work(inverse_device(), *shared_pipelines(), rig->scene, rig->buffers, draw, *audit, input,
                                  settings);
    ASSERT_TRUE(work.ok()) << work.error().full_text();
    // The replicate comes from the draw, since the probe was built from pixel, frame and sample
    // alone.
    EXPECT_EQ(work->replicate, 3u);
    EXPECT_EQ(work->expected.camera, provenance->camera);
    EXPECT_EQ(work->projected.size(), 0u);
    EXPECT_TRUE(work->chunks.empty());
    // A draw of another pixel than the probe reported is refused.
    draw.pixel += 1;
    auto mismatch = prepare_edge_work(inverse_device(), *shared_pipelines(), rig->scene, rig->buffers, draw, *audit,
                                      input, settings);
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().message(), "inverse edge preflight camera provenance did not match the selected draw");
}

TEST(EdgeChunkBuild, TheDispatchGridFoldsPast65535WorkgroupsIntoY) {
    struct Case {
        std::uint64_t records;
        std::uint32_t x, y;
    };
    // 65535 is the default WebGPU limit of workgroups along one dimension, enough for 65535 x 256
    // = 16776960 records. One record more adds a second row at full width, and 254200 records need
    // 993 groups, since 992 cover only 253952.
    for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{256, 1, 1}, Case{257, 2, 1},
                         Case{65535ull * 256, 65535, 1}, Case{65535ull * 256 + 1, 65535, 2},
                         Case{254200, 993, 1}}) {
        const EdgeDispatchGrid grid = edge_dispatch_grid(c.records);
        EXPECT_EQ(grid.x, c.x) << c.records;
        EXPECT_EQ(grid.y, c.y) << c.records;
        // Every record has an invocation under the kernel's fold.
        if (c.records != 0) {
            // A full row covers 16776960 invocations, so the rows before the last plus the last
            // row's width must reach the record count. Zero records are left out because grid.y -
            // 1 would wrap around in unsigned arithmetic.
            EXPECT_GE((grid.y - 1) * 16776960ull + 256ull * grid.x, c.records) << c.records;
        }
    }
}

}  // namespace
}  // namespace qv::trace::inverse
