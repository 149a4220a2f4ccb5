// Single inverse kernels dispatched on crafted state: the reservoir weight
// snapshot, the compare-exchange sums and their non-finite count, the two
// score passes and their conditions, and the adjoint shade pass on scenes
// whose gradients can be written down. The loss kernel's oracle is NumPy's
// (tests/native/py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "shaders/inverse_sources.hpp"
#include "inverse_gpu.hpp"

namespace qv::trace::inverse {
namespace {

using testing::InverseRig;
using testing::inverse_device;
using testing::inverse_queue;
using testing::make_rig;
using testing::overhead_desc;
using testing::shared_pipelines;

// Host copy of the 80-byte record the kernels read from res_prev, res_curr and res_out. Fields lie
// at fixed offsets (params at 48, w_sum at 64, target_pdf at 76), so changing their order or size
// changes what the shader sees. Four of them read back as 80 floats.
struct Reservoir {
    std::array<float, 3> position{};
    // In these tests this holds the drawn colour channel: 0, 1 or 2, while 3 counts as no channel.
    std::uint32_t light_index = 0;
    std::array<float, 3> direction{};
    float intensity = 0.0f;
    // The valid reservoirs use 1 here; 0 makes it a point light, which has no channel to record or
    // score.
    std::uint32_t light_type = 0;
    // Fills bytes 36 to 47 so that params starts at 48, on the 16-byte boundary WGSL gives a vec3.
    std::array<std::uint32_t, 3> pad{};
    // All zeros here mean a sample without spectral parameters, which the spatial score skips.
    std::array<float, 3> params{};
    float pad_tail = 0.0f;
    float w_sum = 0.0f;
    std::uint32_t m = 0;
    float weight = 0.0f;
    float target_pdf = 0.0f;
};
// This checks the size alone. Swapping two fields of equal size would still pass, so compare the
// order with the shader when editing.
static_assert(sizeof(Reservoir) == 80);

// One compute pass of one pipeline with the groups given (index = position),
// checked for validation errors.
void run(const gpu::ComputePipeline& pipeline, std::initializer_list<const gpu::BindGroup*> groups,
         std::uint32_t x, std::uint32_t y = 1) {
    // Opened before the encoder exists and closed after the submit, so errors from encoding,
    // finishing and submitting all fall inside the scope.
    gpu::ValidationScope scope(inverse_device());
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(inverse_device(), "inverse kernel test");
    {
        // The inner block ends the pass by destroying it. WebGPU refuses to finish an encoder
        // while one of its passes is still open.
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "inverse kernel test pass");
        pass.set_pipeline(pipeline);
        std::uint32_t index = 0;
        for (const gpu::BindGroup* group : groups) pass.set_bind_group(index++, *group);
        pass.dispatch(x, y, 1);
    }
    auto commands = gpu::finish_commands(inverse_device(), encoder);
    // A fatal assertion returns from this helper alone. The calling test is marked as failed but
    // carries on with its next statement.
    ASSERT_TRUE(commands.ok()) << commands.error().full_text();
    gpu::submit(inverse_queue(), {&*commands});
    auto verdict = scope.close();
    ASSERT_TRUE(verdict.ok());
    // The verdict is an optional message, and nullopt means no error. The streamed double
    // dereference is evaluated only on a mismatch, when a message is present.
    EXPECT_EQ(*verdict, std::nullopt) << **verdict;
}

// Reads from the start of the buffer and drops the first `first` elements, which are counted in
// units of T, not bytes. With T a vec4, count 2p and first p, it reads 48p bytes and returns the
// last 32p. A failed read records a failure and still returns count zero elements, so the size of
// the result does not reveal it.
template <class T>
std::vector<T> read_as(const gpu::resources::TrackedBuffer& buffer, std::size_t count, std::size_t first = 0) {
    auto bytes = read_buffer(inverse_device(), inverse_queue(), buffer, (first + count) * sizeof(T));
    EXPECT_TRUE(bytes.ok()) << bytes.error().full_text();
    std::vector<T> values(count);
    if (bytes.ok()) std::memcpy(values.data(), bytes->data() + first * sizeof(T), count * sizeof(T));
    return values;
}

// The offset is in bytes, unlike the element index of read_as. The write goes through the same
// queue that run submits to, so a later dispatch sees it and an earlier one does not.
template <class T>
void write_all(const gpu::resources::TrackedBuffer& buffer, const std::vector<T>& values, std::uint64_t offset = 0) {
    gpu::write_buffer(inverse_queue(), buffer.buffer(), offset, gpu::bytes_of(std::span<const T>(values)));
}

// Rounds up to one workgroup per 256 items: 1 and 256 give 1, 257 gives 2, and 0 gives an empty
// dispatch.
std::uint32_t workgroups(std::uint64_t items) { return static_cast<std::uint32_t>((items + 255) / 256); }

// Binds a rig's groups to the shared pipelines. It holds references only, so the rig must outlive
// it; the tests declare the rig first in the same scope.
struct Kernels {
    const InversePipelines& pipelines;
    const InverseRig& rig;

    // The main layout's four groups with frame `frame`'s block.
    void main(InversePipeline which, std::uint32_t frame, std::uint32_t x, std::uint32_t y = 1) const {
        const auto& g = rig.scene.groups();
        run(pipelines.pipeline(which), {&g.g0[frame], &g.g1, &g.g2, &g.g3}, x, y);
    }
    void score(InversePipeline which, std::uint32_t frame) const {
        const auto& g = rig.scene.groups();
        // Both score passes share the other three groups and differ in group 2. Any value other
        // than ScoreCandidate picks the spatial group, so pass only the two score pipelines here.
        const gpu::BindGroup& group2 =
            which == InversePipeline::ScoreCandidate ? g.g2_score_candidate : g.g2_score_spatial;
        run(pipelines.pipeline(which), {&g.g0[frame], &g.g1, &group2, &g.g3}, workgroups(rig.scene.pixel_count()));
    }
    void clear_grad() const {
        // u32_buf holds 8 scalar slots, then one loss per pixel, then four words per texel. A 2 x
        // 2 image on a 2 x 2 height field has 8 + 4 + 16 = 28 words, which one workgroup covers.
        const std::uint64_t words = 8 + rig.buffers.pixel_count + 4 * rig.buffers.texel_count;
        main(InversePipeline::ClearGrad, 0, workgroups(words));
    }
    std::vector<float> scalars() const { return read_as<float>(rig.buffers.u32_buf, 8); }
    // Skips the 8 scalars and the per-pixel losses. Each texel gives red, green, blue and a fourth
    // word that the tests expect to stay zero.
    std::vector<float> albedo_words() const {
        return read_as<float>(rig.buffers.u32_buf, 4 * rig.buffers.texel_count, 8 + rig.buffers.pixel_count);
    }
    // Changes the uniform buffer but not the rig's own params(), so a test that adjusts params
    // keeps its own copy to compute with.
    void write_params(const InvParams& params) const {
        gpu::write_value(inverse_queue(), rig.scene.buffers().params_ubo.buffer(), params);
    }
};

class InverseKernels : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests dereference
        // pipelines_ without checking it again.
        pipelines_ = shared_pipelines();
        ASSERT_NE(pipelines_, nullptr);
    }
    const InversePipelines* pipelines_ = nullptr;
};

// ---- the reservoir weight snapshot -------------------------------------

Reservoir valid_reservoir(std::uint32_t channel, float weight) {
    // Meets every condition of the snapshot when the channel is 0, 1 or 2: not a point light, m
    // above zero and a positive target pdf. Tests spoil one field at a time to reach one condition
    // each.
    Reservoir r;
    r.light_index = channel;
    r.light_type = 1;
    r.m = 1;
    r.w_sum = 1.0f;
    r.weight = weight;
    r.target_pdf = 0.5f;
    r.params = {0.3f, 0.4f, 0.3f};
    return r;
}

// One case is one pixel: its position in the array is the pixel index in the reservoir buffer and
// in the slots read back.
struct SnapshotCase {
    const char* name;
    Reservoir reservoir;
    std::array<float, 2> later_frame;  // what frame 1 records
};

TEST_F(InverseKernels, TheWeightSnapshotIsOneAndNoChannelOnFrameZeroAndTheReservoirsWeightLater) {
    // Each rejected reservoir differs from a valid one in a single field and keeps weight 2, so a
    // missed condition would show up as a recorded weight of 2 instead of 1.
    Reservoir point = valid_reservoir(1, 2.0f);
    point.light_type = 0;
    Reservoir no_channel = valid_reservoir(3, 2.0f);
    Reservoir empty_history = valid_reservoir(0, 2.0f);
    empty_history.m = 0;
    Reservoir no_pdf = valid_reservoir(2, 2.0f);
    no_pdf.target_pdf = 0.0f;
    // The expected pair is weight, then channel. An accepted weight is capped at 4, so 9 becomes 4
    // while its channel 2 is kept; a rejected reservoir gives weight 1 and channel 3.
    const SnapshotCase cases[] = {
        {"valid", valid_reservoir(1, 2.0f), {2.0f, 1.0f}},
        {"weight above the cap", valid_reservoir(2, 9.0f), {4.0f, 2.0f}},
        {"point light", point, {1.0f, 3.0f}},
        {"channel 3", no_channel, {1.0f, 3.0f}},
        {"no history", empty_history, {1.0f, 3.0f}},
        {"no target pdf", no_pdf, {1.0f, 3.0f}},
    };
    InverseSolveDesc d = overhead_desc();
    // The image is one row with a pixel per case, so adding a case widens it and the loop below
    // still matches.
    d.width = static_cast<std::uint32_t>(std::size(cases));
    d.height = 1;
    d.frames = 2;
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    const Kernels k{*pipelines_, *rig};
    std::vector<Reservoir> reservoirs;
    for (const SnapshotCase& c : cases) reservoirs.push_back(c.reservoir);
    write_all(rig->scene.buffers().res_prev, reservoirs);
    const std::uint64_t p = rig->scene.pixel_count();
    // Both frames read the same res_prev, so any difference between their slots comes from the
    // frame number alone.
    k.main(InversePipeline::WeightSnapshot, 0, 1);
    k.main(InversePipeline::WeightSnapshot, 1, 1);
    // v4_buf starts with p adjoint vectors, followed by p vectors for each snapshot slot. With six
    // cases this skips vectors 0 to 5: slots[0..5] are frame 0 and slots[6..11] are frame 1.
    const auto slots = read_as<std::array<float, 4>>(rig->buffers.v4_buf, 2 * p, p);
    for (std::size_t i = 0; i < p; ++i) {
        // Frame 0 must give the neutral pair even for the valid case, although res_prev already
        // holds a weight of 2 there.
        EXPECT_EQ(slots[i], (std::array<float, 4>{1.0f, 3.0f, 0.0f, 0.0f})) << cases[i].name;
        EXPECT_EQ(slots[p + i], (std::array<float, 4>{cases[i].later_frame[0], cases[i].later_frame[1], 0.0f, 0.0f}))
            << cases[i].name;
    }
}

TEST_F(InverseKernels, WithOneSlotEveryFramesSnapshotLandsInSlotZero) {
    InverseSolveDesc d = overhead_desc();
    d.width = 4;
    d.height = 1;
    d.frames = 3;
    d.tile_size = 1;
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    // ctrl[1] is the number of snapshot slots. The byte offsets below hold only for one slot: p
    // adjoint vectors and p snapshot vectors of 16 bytes put the mean image at 32p.
    ASSERT_EQ(rig->scene.params().ctrl[1], 1u);
    const Kernels k{*pipelines_, *rig};
    const std::uint64_t p = rig->scene.pixel_count();
    // A sentinel after slot 0, where the mean image begins.
    write_all(rig->buffers.v4_buf, std::vector<float>(4 * p, -7.0f), 32 * p);
    // Starts at 1 because frame 0 records the neutral pair whatever the reservoirs hold. Frame 1
    // expects (0.5, 0) and frame 2 expects (1, 1), so a value left over from the frame before
    // cannot pass.
    for (std::uint32_t frame = 1; frame < 3; ++frame) {
        write_all(rig->scene.buffers().res_prev, std::vector<Reservoir>(p, valid_reservoir(frame - 1, 0.5f * frame)));
        k.main(InversePipeline::WeightSnapshot, frame, 1);
        const auto slot0 = read_as<std::array<float, 4>>(rig->buffers.v4_buf, p, p);
        for (std::size_t i = 0; i < p; ++i)
            EXPECT_EQ(slot0[i], (std::array<float, 4>{0.5f * frame, static_cast<float>(frame - 1), 0.0f, 0.0f}))
                << frame;
    }
    // Float 8p is byte 32p. A snapshot placed by frame number instead of wrapping to slot 0 would
    // overwrite these sentinels.
    const auto mean = read_as<float>(rig->buffers.v4_buf, 4 * p, 8 * p);
    EXPECT_EQ(mean, std::vector<float>(4 * p, -7.0f));
}

// ---- compare-exchange sums ---------------------------------------------

// A probe entry point appended to the inverse module, on the main layout:
// every invocation adds 0.25 to slot 0; the first adds NaN to slot 3, an
// infinite triple to texel 1, a triple to "no texel" and one to texel 2.
constexpr const char* kAddProbe = R"(
@compute @workgroup_size(64, 1, 1)
fn inv_test_add_probe(@builtin(global_invocation_id) gid: vec3<u32>) {
    inv_add_scalar(INV_GRAD_SUN_X, 0.25);
    if (gid.x != 0u) {
        return;
    }
    var nan_bits = 0x7FC00000u;
    var inf_bits = 0x7F800000u;
    inv_add_scalar(INV_GRAD_INTENSITY, bitcast<f32>(nan_bits));
    inv_add_albedo(1u, vec3<f32>(1.0, bitcast<f32>(inf_bits), 0.0));
    inv_add_albedo(INV_NO_TEXEL, vec3<f32>(1.0));
    inv_add_albedo(2u, vec3<f32>(0.5, 0.25, 0.125));
}
)";

TEST_F(InverseKernels, NonFiniteAdditionsCountOneEachInSlotSixAndLeaveTheirTargetsAlone) {
    InverseSolveDesc d = overhead_desc();
    // The small sizes fix the buffer at 28 words: scalars at 0 to 7, losses at 8 to 11, texels
    // from 12. The literal indices below depend on this.
    d.width = d.height = 2;
    d.dem_w = d.dem_h = 2;
    d.heights.assign(4, 0.0f);
    d.albedo.assign(12, 0.5f);
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    // The probe is appended to the real kernel text, so it calls the same add functions and slot
    // constants as the passes do.
    auto module = gpu::resources::shader_registry::create_labeled_shader_module(
        inverse_device(), "inverse-pt-add-probe",
        shaders::join_inverse_kernel(shaders::inverse_kernel_texts()) + kAddProbe);
    ASSERT_TRUE(module.ok()) << module.error().full_text();
    const InverseLayouts& l = pipelines_->layouts();
    // Uses the same four group layouts in the same order as the main layout, which is what lets
    // the rig's ready-made groups bind to this pipeline.
    auto layout = gpu::create_pipeline_layout(inverse_device(), "inverse add probe layout",
                                              {&l.bgl0, &l.bgl1_scene, &l.bgl2_state, &l.bgl3_out});
    ASSERT_TRUE(layout.ok());
    auto probe = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        inverse_device(), {.label = "inverse add probe", .layout = *layout, .compute = {module->module, "inv_test_add_probe"}});
    ASSERT_TRUE(probe.ok()) << probe.error().full_text();

    // Slot 3 starts at 2, slot 6 at 1, texel 1 at (5, 5, 5).
    std::vector<float> words(8 + 4 + 16, 0.0f);
    words[3] = 2.0f;
    words[6] = 1.0f;
    // Texel 1 begins at word 16: 8 scalars, 4 losses and the 4 words of texel 0.
    for (int c = 0; c < 3; ++c) words[8 + 4 + 4 + c] = 5.0f;
    write_all(rig->buffers.u32_buf, words);
    const auto& g = rig->scene.groups();
    // The probe's workgroup has 64 invocations, not 256, so two groups make the 128 that compete
    // for slot 0. A lost update would leave it below 32. Quarters add exactly in a float, so the
    // order of the additions does not matter and the comparison can be exact.
    run(*probe, {&g.g0[0], &g.g1, &g.g2, &g.g3}, 2);  // 128 invocations

    const std::vector<float> after = read_as<float>(rig->buffers.u32_buf, words.size());
    EXPECT_EQ(after[0], 32.0f);  // 128 exact quarter additions
    EXPECT_EQ(after[3], 2.0f);
    EXPECT_EQ(after[6], 3.0f);   // 1 + the NaN scalar + the infinite triple
    // The infinite triple also had finite parts, 1 and 0. Red staying at 5 shows that one bad
    // component drops the whole triple, and slot 6 counts it once, not per component.
    const std::vector<float> texel1(after.begin() + 16, after.begin() + 20);
    EXPECT_EQ(texel1, (std::vector<float>{5.0f, 5.0f, 5.0f, 0.0f}));
    // Texel 2 starts at word 20. Its triple came from the same invocation, after the rejected
    // ones, so a rejection does not stop later additions.
    const std::vector<float> texel2(after.begin() + 20, after.begin() + 24);
    EXPECT_EQ(texel2, (std::vector<float>{0.5f, 0.25f, 0.125f, 0.0f}));
    // The triple sent to no texel leaves no trace: it is not counted in slot 6, which would then
    // be 4, and does not spill into this slot.
    EXPECT_EQ(after[7], 0.0f);

    // The gradient clear zeroes the scalars, the losses and every texel word.
    const Kernels k{*pipelines_, *rig};
    k.clear_grad();
    EXPECT_EQ(read_as<float>(rig->buffers.u32_buf, words.size()), std::vector<float>(words.size(), 0.0f));
}

// ---- the score passes --------------------------------------------------

// The spectral state of the shade text in double precision: the channel
// probabilities' log-derivatives with respect to turbidity and sun height.
struct HostSpectral {
    // Indexed by channel. The zeros are also the answer when the probabilities do not depend on
    // the sun at all.
    std::array<double, 3> dlogq_tau{};
    std::array<double, 3> dlogq_wy{};
};
// Follows the light through the air by hand: attenuate each channel, subtract the dimmest, weight
// by luminance, then mix with a uniform share to get the probability of drawing each channel. Both
// derivatives are carried along every step, which gives the score tests a reference worked out
// apart from the shader.
HostSpectral host_spectral(const std::array<float, 3>& light_dir, const std::array<float, 3>& light_color,
                           double tau) {
    const double beta[3] = {0.10, 0.16, 0.26};
    const double lum[3] = {0.2126, 0.7152, 0.0722};
    const double length = std::sqrt(double{light_dir[0]} * light_dir[0] + double{light_dir[1]} * light_dir[1] +
                                    double{light_dir[2]} * light_dir[2]);
    const double oy = light_dir[1] / length;
    // Height is floored at 0.05 to keep the division finite. Below the floor a change in height
    // has no effect, so ds_wy is zero there.
    const double wy = std::max(oy, 0.05);
    double s[3], ds_tau[3], ds_wy[3];
    for (int c = 0; c < 3; ++c) {
        // With the sun of score_desc, wy is 0.8 / 0.8775 = 0.912. At tau 3 the channels keep about
        // 0.80, 0.70 and 0.57 of their light, while at tau 1 all keep everything.
        const double t = std::exp(-beta[c] * (tau - 1.0) / wy);
        s[c] = light_color[c] * t;
        ds_tau[c] = light_color[c] * (-beta[c] / wy * t);
        ds_wy[c] = oy > 0.05 ? light_color[c] * beta[c] * (tau - 1.0) * t / (wy * wy) : 0.0;
    }
    // Index of the dimmest channel; a tie goes to the lower index.
    const int m = (s[0] <= s[1] && s[0] <= s[2]) ? 0 : (s[1] <= s[2] ? 1 : 2);
    double w[3], dw_tau[3], dw_wy[3], total = 0, dt_tau = 0, dt_wy = 0;
    for (int c = 0; c < 3; ++c) {
        const double r = std::max(s[c] - s[m], 0.0);
        // Switches the derivative off where the difference is clamped to zero. For the dimmest
        // channel this makes both results exactly zero.
        const double active = r > 0 ? 1.0 : 0.0;
        w[c] = lum[c] * r;
        dw_tau[c] = lum[c] * (ds_tau[c] - ds_tau[m]) * active;
        dw_wy[c] = lum[c] * (ds_wy[c] - ds_wy[m]) * active;
        total += w[c];
        dt_tau += dw_tau[c];
        dt_wy += dw_wy[c];
    }
    HostSpectral out;
    // Equal channels, such as a white light at tau 1, leave nothing after the subtraction.
    // Returning zeros here avoids dividing by zero.
    if (total <= 0) return out;
    for (int c = 0; c < 3; ++c) {
        // Each channel has at least a quarter, and the last quarter is shared by weight, so the
        // three add up to 1 and q stays between 0.25 and 0.5. The dimmest channel sits at 0.25.
        const double q = 0.25 + 0.25 * w[c] / total;
        // Quotient rule on w / total, then a division by q, which turns the derivative of q into
        // that of its logarithm.
        out.dlogq_tau[c] = 0.25 * (dw_tau[c] * total - w[c] * dt_tau) / (total * total) / q;
        out.dlogq_wy[c] = 0.25 * (dw_wy[c] * total - w[c] * dt_wy) / (total * total) / q;
    }
    return out;
}

// A tilted, coloured sun in hazy air over the flat DEM, four pixels whose
// fresh candidates drew channels 0, 1, 2 and 0, with losses 0.5, 1, 2, 4.
InverseSolveDesc score_desc() {
    InverseSolveDesc d = overhead_desc();
    d.width = 4;
    d.height = 1;
    // Two frames are the fewest that leave a frame to score, since the last one adds nothing.
    d.frames = 2;
    d.sun_dir = {0.3f, 0.8f, 0.2f};
    d.sun_color = {1.0f, 0.8f, 0.6f};
    d.sun_intensity = 1.5f;
    d.turbidity = 3.0f;
    d.score_correction = true;
    return d;
}

// If the rig cannot be built, scalars stays empty, so callers must check its size or compare the
// whole vector before trusting an index.
struct ScoreRun {
    std::vector<float> scalars;
    double expected_sun_y = 0;
    double expected_turbidity = 0;
};

// Runs the candidate pass on hand-made reservoirs and losses, and works out on the host what the
// two score slots should hold. The frame and the terrain flags are arguments so that the same
// setup can also show when the pass must add nothing.
ScoreRun run_candidate_score(const InversePipelines& pipelines, const InverseSolveDesc& d, std::uint32_t frame,
                             std::uint32_t terrain_flags) {
    ScoreRun out;
    std::optional<InverseRig> rig = make_rig(d);
    EXPECT_TRUE(rig);
    if (!rig) return out;
    const Kernels k{pipelines, *rig};
    // The losses live in the same buffer that this clears, so it has to run before they are
    // written below.
    k.clear_grad();
    InvParams params = rig->scene.params();
    params.rsv0 = {0.5f, 0.0f, 0.0f, 0.0f};  // two replicates
    k.write_params(params);
    trace::hybrid::TerrainPtUniforms terrain = rig->scene.terrain_uniforms();
    // The flags travel in mips[1]. The tests use 7 for a terrain that scores and 1 for one without
    // an albedo map.
    terrain.mips[1] = terrain_flags;
    gpu::write_value(inverse_queue(), rig->scene.buffers().terrain_ubo.buffer(), terrain);
    const std::uint32_t channels[4] = {0, 1, 2, 0};
    const float losses[4] = {0.5f, 1.0f, 2.0f, 4.0f};
    std::vector<Reservoir> candidates;
    for (std::uint32_t c : channels) candidates.push_back(valid_reservoir(c, 1.0f));
    write_all(rig->scene.buffers().res_curr, candidates);
    // Byte 32 is just past the 8 scalar slots, where the per-pixel losses begin.
    write_all(rig->buffers.u32_buf, std::vector<float>(losses, losses + 4), 32);
    k.score(InversePipeline::ScoreCandidate, frame);
    out.scalars = k.scalars();
    // The uniform is read as turbidity less one, so one is added back for host_spectral.
    const float tau = rig->scene.terrain_uniforms().albedo_pad[3] + 1.0f;
    const HostSpectral spectral = host_spectral(d.sun_dir, rig->scene.lighting_uniforms().light_color, tau);
    for (int p = 0; p < 4; ++p) {
        // Dividing by the replicate share of 0.5 doubles each loss. In units of fl[2], pixels 0
        // and 3 together give channel 0 a reward of 1 + 8 = 9, pixel 1 gives channel 1 a reward of
        // 2, and pixel 2 gives channel 2 a reward of 4.
        const double reward = double{losses[p]} * params.fl[2] / params.rsv0[0];
        out.expected_sun_y += reward * spectral.dlogq_wy[channels[p]];
        out.expected_turbidity += reward * spectral.dlogq_tau[channels[p]];
    }
    return out;
}

TEST_F(InverseKernels, TheCandidateScoreAddsTheLossWeightedLogDerivativesOfTheChannelDraws) {
    const ScoreRun scored = run_candidate_score(*pipelines_, score_desc(), 0, 7);
    ASSERT_EQ(scored.scalars.size(), 8u);
    // The tolerances below are relative, so an expected value near zero would make them
    // meaningless. These two lines make sure there is something to measure.
    ASSERT_GT(std::abs(scored.expected_sun_y), 1e-4);
    ASSERT_GT(std::abs(scored.expected_turbidity), 1e-4);
    EXPECT_NEAR(scored.scalars[kGradSunY], scored.expected_sun_y, 1e-4 * std::abs(scored.expected_sun_y));
    EXPECT_NEAR(scored.scalars[kGradTurbidity], scored.expected_turbidity,
                1e-4 * std::abs(scored.expected_turbidity));
    // The channel probabilities depend on the sun only through its height and on turbidity, so the
    // remaining slots must stay exactly zero.
    for (std::uint32_t slot : {kGradSunX, kGradSunZ, kGradIntensity, kGradNonFinite})
        EXPECT_EQ(scored.scalars[slot], 0.0f) << slot;
}

TEST_F(InverseKernels, TheScorePassesAddNothingOnTheLastFrameWithoutTheFlagOrWithoutAnAlbedoMap) {
    struct Case {
        const char* name;
        bool score_flag;
        std::uint32_t frame;
        std::uint32_t terrain_flags;
    };
    // Each case changes one thing from the run that scores (flag set, frame 0, flags 7), so each
    // condition has to stop the pass by itself.
    for (const Case& c : {Case{"last frame", true, 1, 7}, Case{"score flag clear", false, 0, 7},
                          Case{"no albedo map", true, 0, 1}}) {
        InverseSolveDesc d = score_desc();
        d.score_correction = c.score_flag;
        const ScoreRun scored = run_candidate_score(*pipelines_, d, c.frame, c.terrain_flags);
        // Comparing with eight zeros also fails for the empty vector of a rig that was not built.
        EXPECT_EQ(scored.scalars, std::vector<float>(8, 0.0f)) << c.name;
    }
}

TEST_F(InverseKernels, TheSpatialScoreNeedsAGBufferHitAndSpectralInputAndRedraw) {
    InverseSolveDesc d = score_desc();
    d.spatial_reuse = true;
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    const Kernels k{*pipelines_, *rig};
    k.clear_grad();
    InvParams params = rig->scene.params();
    // One replicate, so the reward is the loss times fl[2] with no further scaling.
    params.rsv0 = {1.0f, 0.0f, 0.0f, 0.0f};
    k.write_params(params);
    // Pixel 0 redraws channel 1 over a spectral input; pixel 1's input has
    // no spectral parameters; pixel 2's redraw is a point light; pixel 3
    // has no G-buffer hit.
    Reservoir input = valid_reservoir(0, 1.0f);
    Reservoir flat_input = input;
    flat_input.params = {0.0f, 0.0f, 0.0f};
    Reservoir point = valid_reservoir(1, 1.0f);
    point.light_type = 0;
    // The spatial pass takes its input from res_out and the redrawn sample from res_prev, matched
    // by pixel.
    write_all(rig->scene.buffers().res_out, std::vector<Reservoir>{input, flat_input, input, input});
    write_all(rig->scene.buffers().res_prev,
              std::vector<Reservoir>{valid_reservoir(1, 1.0f), valid_reservoir(1, 1.0f), point, valid_reservoir(1, 1.0f)});
    std::vector<std::array<float, 4>> positions(4, {0.0f, 0.0f, 0.0f, 1.0f});
    // A zero fourth component marks a pixel without a surface.
    positions[3][3] = 0.0f;
    write_all(rig->scene.buffers().gb_pos, positions);
    write_all(rig->buffers.u32_buf, std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}, 32);
    k.score(InversePipeline::ScoreSpatial, 0);
    const std::vector<float> scalars = k.scalars();
    const HostSpectral spectral =
        host_spectral(d.sun_dir, rig->scene.lighting_uniforms().light_color, d.turbidity);
    // Pixels 1 and 3 redraw the same channel 1 with the same loss, so letting either through would
    // double the sum. The expected derivative is that of the redrawn channel 1, not of the input's
    // channel 0.
    const double reward = 1.0 * params.fl[2];  // one pixel scores
    EXPECT_NEAR(scalars[kGradSunY], reward * spectral.dlogq_wy[1], 1e-4 * std::abs(reward * spectral.dlogq_wy[1]));
    EXPECT_NEAR(scalars[kGradTurbidity], reward * spectral.dlogq_tau[1],
                1e-4 * std::abs(reward * spectral.dlogq_tau[1]));
}

// ---- the adjoint shade pass --------------------------------------------

struct ShadeRun {
    std::vector<float> scalars;
    std::vector<float> albedo;
};

// Shades frame 0 with an adjoint of one everywhere, so each slot holds the plain sum of the
// derivatives over pixels and channels.
ShadeRun run_shade(const InversePipelines& pipelines, const InverseSolveDesc& d) {
    ShadeRun out;
    std::optional<InverseRig> rig = make_rig(d);
    EXPECT_TRUE(rig);
    if (!rig) return out;
    const Kernels k{pipelines, *rig};
    k.clear_grad();
    const std::uint64_t p = rig->scene.pixel_count();
    // An adjoint of one per channel, frame 0's snapshot in slot 0.
    std::vector<std::array<float, 4>> v4(2 * p, {1.0f, 1.0f, 1.0f, 0.0f});
    // The neutral pair, weight 1 and no channel, is what the snapshot pass records for frame 0. It
    // is written directly so that the test needs no earlier pass.
    for (std::uint64_t i = p; i < 2 * p; ++i) v4[i] = {1.0f, 3.0f, 0.0f, 0.0f};
    write_all(rig->buffers.v4_buf, v4);
    // Shading is dispatched over the image in 8 x 8 tiles, rounded up in each direction, so a
    // width of 9 would take two.
    k.main(InversePipeline::Shade, 0, (d.width + 7) / 8, (d.height + 7) / 8);
    out.scalars = k.scalars();
    out.albedo = k.albedo_words();
    return out;
}

TEST_F(InverseKernels, ShadingAFlatSunlitGroundGivesTheGradientsWrittenDown) {
    // Albedo 0.5, white sun of intensity 1 overhead, clear air, two frames
    // of one sample: each sample contributes s_f = 1/2 times its terms.
    const ShadeRun shaded = run_shade(*pipelines_, overhead_desc());
    ASSERT_EQ(shaded.scalars.size(), 8u);
    const float pixels = 64.0f;
    // Adjoint times albedo over three channels is 1.5; halved and summed over 64 pixels it is 48.
    // The turbidity slot likewise comes to 64 * -0.5 * 0.52 * 0.5 = -8.32.
    EXPECT_NEAR(shaded.scalars[kGradSunY], pixels * 1.5f * 0.5f, 1e-3f);       // n * (adj . albedo * sun)
    EXPECT_NEAR(shaded.scalars[kGradIntensity], pixels * 1.5f * 0.5f, 1e-3f);  // adj . albedo * colour
    // d/dtau of exp(-beta (tau - 1) / 1) at tau = 1: -beta.
    EXPECT_NEAR(shaded.scalars[kGradTurbidity], pixels * -0.5f * (0.10f + 0.16f + 0.26f) * 0.5f, 1e-3f);
    // The ground normal points straight up, so the x and z terms are products with zero and can be
    // compared exactly.
    EXPECT_EQ(shaded.scalars[kGradSunX], 0.0f);
    EXPECT_EQ(shaded.scalars[kGradSunZ], 0.0f);
    EXPECT_EQ(shaded.scalars[kGradNonFinite], 0.0f);
    // Every hit's albedo gradient (spectrum * cos = 1 per channel, times
    // 1/2) spread over the texels it read.
    std::array<double, 4> sums{};
    // Only the totals are checked, 32 per channel, so the test does not depend on which texels a
    // hit reads or how it shares its gradient among them.
    for (std::size_t t = 0; t < shaded.albedo.size(); ++t) sums[t % 4] += shaded.albedo[t];
    EXPECT_NEAR(sums[0], pixels * 0.5, 1e-3);
    EXPECT_NEAR(sums[1], pixels * 0.5, 1e-3);
    EXPECT_NEAR(sums[2], pixels * 0.5, 1e-3);
    EXPECT_EQ(sums[3], 0.0);
}

TEST_F(InverseKernels, ACameraRayThatMissesChangesOnlyTheTurbiditySlot) {
    InverseSolveDesc d = overhead_desc();
    d.camera.look_at = {0.0f, 20.0f, 0.0f};  // looking up at the sky
    // The sky must be lit, since the turbidity term of a miss is proportional to it.
    d.env_intensity = 1.0f;
    d.sun_dir = {0.3f, 0.8f, 0.2f};
    d.turbidity = 3.0f;
    // The expected turbidity sum is 64 * 3 * 0.12 * 0.5 = 11.52. The tilted sun and the haze are
    // there so that a sun term added by mistake would not be hidden by zeros.
    const ShadeRun shaded = run_shade(*pipelines_, d);
    ASSERT_EQ(shaded.scalars.size(), 8u);
    // adj . env * 0.12 * s_f per pixel, env 1 in every channel.
    EXPECT_NEAR(shaded.scalars[kGradTurbidity], 64.0f * 3.0f * 0.12f * 0.5f, 1e-3f);
    for (std::uint32_t slot : {kGradSunX, kGradSunY, kGradSunZ, kGradIntensity, kGradEdgeMass, kGradNonFinite})
        EXPECT_EQ(shaded.scalars[slot], 0.0f) << slot;
    EXPECT_EQ(shaded.albedo, std::vector<float>(shaded.albedo.size(), 0.0f));
}

// ---- clears, the replicate mean and the beauty readback ----------------

TEST_F(InverseKernels, TheReplicateClearResetsThePixelStateAndLeavesTheGradients) {
    InverseSolveDesc d = overhead_desc();
    d.width = 4;
    d.height = 1;
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    const Kernels k{*pipelines_, *rig};
    const auto& b = rig->scene.buffers();
    // Four pixels: accum has 4 floats each, welford 12 and a reservoir 20, while the 12 words of
    // u32_buf are the scalars and the losses.
    write_all(b.accum, std::vector<float>(16, 3.0f));
    write_all(b.welford, std::vector<float>(48, 2.0f));
    write_all(b.res_prev, std::vector<Reservoir>(4, valid_reservoir(1, 2.0f)));
    write_all(rig->buffers.u32_buf, std::vector<float>(12, 5.0f));
    // The replay clear resets the reservoirs only.
    k.main(InversePipeline::ReplayClear, 0, 1);
    EXPECT_EQ(read_as<float>(b.res_prev, 80), std::vector<float>(80, 0.0f));
    EXPECT_EQ(read_as<float>(b.accum, 16), std::vector<float>(16, 3.0f));  // not a gradient input
    // The reservoirs are filled again because the replay clear has already zeroed them; otherwise
    // the check after Clear would pass without it doing anything.
    write_all(b.res_prev, std::vector<Reservoir>(4, valid_reservoir(1, 2.0f)));
    k.main(InversePipeline::Clear, 0, 1);
    EXPECT_EQ(read_as<float>(b.accum, 16), std::vector<float>(16, 0.0f));
    EXPECT_EQ(read_as<float>(b.welford, 48), std::vector<float>(48, 0.0f));
    EXPECT_EQ(read_as<float>(b.res_prev, 80), std::vector<float>(80, 0.0f));
    // Gradients build up over replicates, so the clear between them must leave the scalars and
    // losses as they are.
    EXPECT_EQ(read_as<float>(rig->buffers.u32_buf, 12), std::vector<float>(12, 5.0f));
}

TEST_F(InverseKernels, TheFirstReplicateOverwritesTheMeanImageAndLaterOnesAddTheirShare) {
    InverseSolveDesc d = overhead_desc();
    d.width = 2;
    d.height = 1;
    d.frames = 2;
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    const Kernels k{*pipelines_, *rig};
    const std::uint64_t p = 2;
    // Start of the mean image in vec4 units: one block of p adjoint vectors, then ctrl[1] snapshot
    // slots. Multiply by 16 for bytes and by 4 for floats.
    const std::uint64_t mean_at = p * (rig->scene.params().ctrl[1] + 1);
    write_all(rig->buffers.v4_buf, std::vector<float>(4 * p, 100.0f), 16 * mean_at);  // stale
    InvParams params = rig->scene.params();
    // The first component is the share of each replicate and the second its index. Index 0
    // overwrites the stale 100s and later ones add.
    params.rsv0 = {0.5f, 0.0f, 0.0f, 0.0f};
    k.write_params(params);
    // Two samples of (1, 2, 3), and a pixel without samples.
    write_all(rig->scene.buffers().accum, std::vector<float>{2.0f, 4.0f, 6.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    k.main(InversePipeline::AccumMean, 0, 1);
    params.rsv0 = {0.5f, 1.0f, 0.0f, 0.0f};
    k.write_params(params);
    write_all(rig->scene.buffers().accum, std::vector<float>{4.0f, 4.0f, 4.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    k.main(InversePipeline::AccumMean, 0, 1);
    // The first replicate leaves (2, 4, 6) / 2 * 0.5 = (0.5, 1, 1.5) and the second adds 4 / 1 *
    // 0.5 = 2 to each channel. The pixel with a sample count of zero must give zeros, not the NaN
    // of a division by zero.
    EXPECT_EQ(read_as<float>(rig->buffers.v4_buf, 4 * p, 4 * mean_at),
              (std::vector<float>{2.5f, 3.0f, 3.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(InverseKernels, TheBeautyOfOneSunlitFrameIsItsToneMappedRadianceAndTheMeanItsShareOfTheFrames) {
    // Albedo 0.5 under a white overhead sun: radiance 0.5 in every channel,
    // 0.5 / 1.5 after tone mapping, the half nearest 1/3 is 0.33325: byte 85.
    InverseSolveDesc d = overhead_desc();
    // Two frames are declared but one is run, which separates a mean over the scene's frames from
    // one over the samples taken.
    d.frames = 2;
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    const Kernels k{*pipelines_, *rig};
    k.main(InversePipeline::Terrain, 0, 1, 1);
    // The capture surrounds the readback alone, so the figures checked below describe what
    // read_beauty allocates.
    foundation::memory::begin_ledger_capture();
    auto beauty = read_beauty(inverse_device(), inverse_queue(), rig->scene);
    const foundation::memory::LedgerReport report = foundation::memory::finish_ledger_capture();
    ASSERT_TRUE(beauty.ok()) << beauty.error().full_text();
    ASSERT_EQ(beauty->rgba.size(), 4u * 64);
    // 0.33325 * 255 is 84.98, so the byte is 85 by rounding; truncation would give 84.
    for (std::size_t p = 0; p < 64; ++p)
        EXPECT_EQ((std::array<std::uint8_t, 4>{beauty->rgba[4 * p], beauty->rgba[4 * p + 1], beauty->rgba[4 * p + 2],
                                               beauty->rgba[4 * p + 3]}),
                  (std::array<std::uint8_t, 4>{85, 85, 85, 255}))
            << p;
    // One frame accumulated of the scene's two: the mean is half of it.
    EXPECT_EQ(beauty->mean_rgb, (std::array<float, 3>{0.25f, 0.25f, 0.25f}));
    // WebGPU wants the rows of a texture copy aligned to 256 bytes, so each of the 8 rows takes
    // 256 however little it holds. The mean comes back as 16 bytes for each of 64 pixels.
    EXPECT_EQ(report.peak_bytes_per_label.at("inv-tex-readback"), 256u * 8);
    EXPECT_EQ(report.peak_bytes_per_label.at("inv-readback"), 16u * 64);
    // Both readback buffers must be gone by the time read_beauty returns.
    EXPECT_EQ(report.live_host_visible_bytes, 0u);
}

// ---- the reuse copies --------------------------------------------------

TEST_F(InverseKernels, TheTemporalReusePipelineTakesItsEmptyGroupAtIndexOne) {
    std::optional<InverseRig> rig = make_rig(overhead_desc());
    ASSERT_TRUE(rig);
    const auto& g = rig->scene.groups();
    // No output is compared here: the check is the validation scope inside run. Groups are
    // numbered by position, so the empty one has to be passed to bring the temporal group to index
    // 2. The spatial pipeline has a real group at index 1.
    run(pipelines_->pipeline(InversePipeline::RestirTemporal), {&g.restir_g0[1], &g.restir_empty_g1, &g.restir_temporal_g2},
        workgroups(rig->scene.pixel_count()));
    run(pipelines_->pipeline(InversePipeline::RestirSpatial), {&g.restir_g0[1], &g.restir_spatial_g1, &g.restir_spatial_g2},
        workgroups(rig->scene.pixel_count()));
}

}  // namespace
}  // namespace qv::trace::inverse
