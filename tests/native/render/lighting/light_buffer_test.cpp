// The GPU light list on the process device: slot rotation and seeds, the
// refusal of a seventeenth light, the debug text, and the records as a
// shader including lights.wgsl reads them.
#include "render/lighting/gpu/light_buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"

namespace qv::render::lighting {
namespace {

// The expected pairs fit the fractional part of 0.5 + n * (0.7548777, 0.5698403). For n = 1 that
// is 1.2548777 and 1.0698403, leaving 0.2548777 and 0.0698403; for n = 3 it is 2.7646330 and
// 2.2095209. Dropping the 0.5 offset would shift every seed and break the (0.5, 0.5) that a new
// buffer reports at frame 0.
TEST(LightList, R2SeedsAliasesAndTypeNames) {
    const auto first = r2_sample(1);
    EXPECT_FLOAT_EQ(first[0], 0.25487766f);
    EXPECT_FLOAT_EQ(first[1], 0.06984029f);
    const auto third = r2_sample(3);
    // Floats between 0.5 and 1 lie about 6e-8 apart, so 5e-8 leaves practically no room beyond
    // rounding to the nearest float.
    EXPECT_NEAR(third[0], 0.7646330f, 5e-8);
    EXPECT_NEAR(third[1], 0.2095209f, 5e-8);

    EXPECT_EQ(light_key_alias("position"), "pos");
    EXPECT_EQ(light_key_alias("direction"), "dir");
    EXPECT_EQ(light_key_alias("cone_angle"), "angle");
    EXPECT_EQ(light_key_alias("texture_index"), "env_texture_index");
    // The lookup runs one way, from the long key to the short one. A key that is already short has
    // no alias and gives nullopt, not itself.
    EXPECT_EQ(light_key_alias("pos"), std::nullopt);
    EXPECT_EQ(light_type_name(6), "AreaSphere");
    // Code 6 is the last one with a name. A code past it yields a text and no failure, which
    // debug_info relies on for records with an odd type.
    EXPECT_EQ(light_type_name(7), "Unknown");
}

// GoogleTest builds a new fixture for each test, so every test starts with a LightBuffer at frame
// 0, slot 0 and no lights, while the GPU context is the one try_ctx hands out.
class LightBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto context = gpu::context::try_ctx();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may
        // dereference ctx_ and buffer_ without checking them again.
        ASSERT_TRUE(context.ok()) << context.error().display();
        ctx_ = *context;
        auto created = LightBuffer::create(device());
        ASSERT_TRUE(created.ok()) << created.error().display();
        buffer_.emplace(std::move(*created));
    }
    const gpu::Device& device() const { return ctx_->device(); }
    const gpu::Queue& queue() const { return ctx_->queue(); }

    // Sets only the type and intensity; everything else keeps the defaults of Light. The debug
    // text below depends on that, since it expects zero colours and positions for fields that were
    // not filled in.
    static Light light(LightType type, float intensity) {
        Light l;
        // The record stores the type as a plain 32-bit number, which is also how the shader reads
        // it and what lets a test write a code outside the enum.
        l.type_ = static_cast<std::uint32_t>(type);
        l.intensity = intensity;
        return l;
    }

    // Borrowed from the context module; the fixture does not release it.
    const gpu::context::GpuContext* ctx_ = nullptr;
    // Optional because a LightBuffer comes out of create(), which needs the device and can fail;
    // SetUp fills it.
    std::optional<LightBuffer> buffer_;
};

// The slot wraps after three frames while the frame counter runs on: after three calls the slot is
// 0 again but the counter is 3. The seed follows the counter, not the slot, so it does not repeat
// with the slots.
TEST_F(LightBufferTest, FramesRotateThroughThreeSlotsWithTheR2Seed) {
    LightBuffer& b = *buffer_;
    EXPECT_EQ(b.slot(), 0u);
    EXPECT_EQ(b.sequence_seed(), (std::array<float, 2>{0.5f, 0.5f}));
    b.next_frame();
    EXPECT_EQ(b.slot(), 1u);
    EXPECT_EQ(b.sequence_seed(), r2_sample(1));
    // Kept as a raw handle so that it can be compared after the rotation. Slot 0 must return
    // another handle, which shows that the slots do not share one buffer.
    const WGPUBuffer slot1 = b.current_light_buffer().get();
    b.next_frame();
    b.next_frame();
    EXPECT_EQ(b.slot(), 0u);
    EXPECT_EQ(b.frame_counter(), 3u);
    EXPECT_EQ(b.sequence_seed(), r2_sample(3));
    EXPECT_NE(b.current_light_buffer().get(), slot1);
}

// The count has to be checked before any state is touched. The refused list differs from the
// accepted one in length and in type, so a partial update would show in the count, the record or
// the bind group.
TEST_F(LightBufferTest, SeventeenLightsAreRefusedAndChangeNothing) {
    LightBuffer& b = *buffer_;
    const std::vector<Light> sixteen(16, light(LightType::Point, 2.0f));
    ASSERT_TRUE(b.update(device(), queue(), sixteen).ok());
    const WGPUBindGroup group = b.bind_group().get();

    const std::vector<Light> seventeen(17, light(LightType::Spot, 5.0f));
    auto refused = b.update(device(), queue(), seventeen);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().full_text(), "Too many lights: 17 (max 16)");
    EXPECT_EQ(b.bind_group().get(), group);
    EXPECT_EQ(b.light_count(), 16u);
    ASSERT_EQ(b.lights().size(), 16u);
    // Point is code 1 and the refused Spot lights are code 2, so a 1 here means the earlier list
    // is still in place.
    EXPECT_EQ(b.lights()[0].type_, 1u);
}

TEST_F(LightBufferTest, DebugInfoListsEveryRecord) {
    LightBuffer& b = *buffer_;
    // With no lights the text is just the header and a blank line, and the seed is printed with
    // three decimals.
    EXPECT_EQ(b.debug_info(), "LightBuffer Debug Info:\n  Count: 0 lights\n  Frame: 0 (seed: [0.500, 0.500])\n\n");

    Light sun = light(LightType::Directional, 3.0f);
    sun.color = {1.0f, 0.9f, 0.8f};
    sun.dir_ws = {0.0f, -1.0f, 0.0f};
    Light spot = light(LightType::Spot, 10.0f);
    spot.pos_ws = {1.0f, 2.0f, 3.0f};
    spot.dir_ws = {0.0f, 0.0f, -1.0f};
    spot.cone_cos = {0.95f, 0.9f};
    spot.range = 25.0f;
    Light environment = light(LightType::Environment, 1.0f);
    environment.env_texture_index = 7;
    Light rect = light(LightType::AreaRect, 4.0f);
    rect.area_half = {0.5f, 0.25f};
    Light odd = light(LightType::Directional, 1.0f);
    // No name belongs to 9, so this record takes the fallback branch; the Directional passed to
    // the helper is simply overwritten.
    odd.type_ = 9;
    // Moves to frame 1 so that the header shows a seed other than the starting one: (0.2549,
    // 0.0698) prints as 0.255 and 0.070.
    b.next_frame();
    ASSERT_TRUE(b.update(device(), queue(), std::vector<Light>{sun, spot, environment, rect, odd}).ok());
    // Each type prints just the fields that matter to it: a direction for the sun, cone and range
    // for the spot, the texture index for the environment, half-extents for the rectangle. An
    // unknown type still prints its intensity and colour, then the raw code.
    EXPECT_EQ(b.debug_info(),
              "LightBuffer Debug Info:\n"
              "  Count: 5 lights\n"
              "  Frame: 1 (seed: [0.255, 0.070])\n"
              "\n"
              "  Light 0: Directional\n"
              "    Intensity: 3.00, Color: [1.00, 0.90, 0.80]\n"
              "    Direction: [0.00, -1.00, 0.00]\n"
              "\n"
              "  Light 1: Spot\n"
              "    Intensity: 10.00, Color: [0.00, 0.00, 0.00]\n"
              "    Position: [1.00, 2.00, 3.00], Direction: [0.00, 0.00, -1.00]\n"
              "    Cone: inner_cos=0.95, outer_cos=0.90, Range: 25.00\n"
              "\n"
              "  Light 2: Environment\n"
              "    Intensity: 1.00, Color: [0.00, 0.00, 0.00]\n"
              "    Texture Index: 7\n"
              "\n"
              "  Light 3: AreaRect\n"
              "    Intensity: 4.00, Color: [0.00, 0.00, 0.00]\n"
              "    Position: [0.00, 0.00, 0.00], Normal: [0.00, 0.00, 0.00]\n"
              "    Half-extents: width=0.50, height=0.25\n"
              "\n"
              "  Light 4: Unknown\n"
              "    Intensity: 1.00, Color: [0.00, 0.00, 0.00]\n"
              "    (Unknown light type: 9)\n"
              "\n");
}

// A compute shader that includes lights.wgsl and copies what it reads into
// a storage buffer at group 1.
constexpr const char* kProbe = R"(
@group(1) @binding(0) var<storage, read_write> probe: array<f32, 16>;

@compute @workgroup_size(1)
fn main() {
    det_seed(0.0);
    probe[0] = f32(light_count());
    probe[1] = f32(lightMeta.frame_index);
    let seed = light_sequence_seed();
    probe[2] = seed.x;
    probe[3] = seed.y;
    probe[4] = f32(lights[1].type_);
    probe[5] = lights[1].intensity;
    probe[6] = lights[1].range;
    probe[7] = f32(lights[1].env_texture_index);
    probe[8] = lights[1].color.z;
    probe[9] = lights[1].pos_ws.y;
    probe[10] = lights[1].cone_cos.y;
    probe[11] = lights[1].area_half.x;
    let towards = sample_directional(0u);
    probe[12] = towards.x;
    probe[13] = towards.y;
    probe[14] = towards.z;
    probe[15] = environmentParams.w;
}
)";

class LightShaderTest : public LightBufferTest {
protected:
    // Runs kProbe once against the current bind group of buffer_ and returns the 16 floats it
    // wrote. GoogleTest's ASSERT macros need a void function, so each step uses EXPECT and then
    // returns an empty vector; callers must check the size before indexing.
    std::vector<float> run_probe() {
        const std::string_view determinism = *shaders::library_text("src/shaders/includes/determinism.wgsl");
        const std::string_view lights = *shaders::library_text("src/shaders/lights.wgsl");
        // The probe uses det_seed, light_count, lights and other names it does not declare, so the
        // library texts have to be joined with it into one module.
        const shaders::ShaderPart parts[] = {{"determinism", determinism, false}, {"lights", lights, false},
                                             {"probe", kProbe, false}};
        auto module = gpu::create_shader_module(device(), "lights.probe", shaders::assemble_parts(parts));
        EXPECT_TRUE(module.ok()) << module.error().display();
        if (!module.ok()) return {};

        auto out_layout = gpu::create_bind_group_layout(
            device(), "lights.probe.out",
            {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)});
        EXPECT_TRUE(out_layout.ok()) << out_layout.error().display();
        if (!out_layout.ok()) return {};
        // The position in this list is the group index: the light buffer's layout is group 0 and
        // the probe output group 1, matching kProbe and the set_bind_group calls below.
        auto pipeline_layout =
            gpu::create_pipeline_layout(device(), "lights.probe", {&buffer_->bind_group_layout(), &*out_layout});
        EXPECT_TRUE(pipeline_layout.ok()) << pipeline_layout.error().display();
        if (!pipeline_layout.ok()) return {};
        auto pipeline = gpu::create_compute_pipeline(
            device(), {.label = "lights.probe", .layout = *pipeline_layout, .compute = {*module, "main"}});
        EXPECT_TRUE(pipeline.ok()) << pipeline.error().display();
        if (!pipeline.ok()) return {};

        constexpr std::uint64_t kBytes = 16 * sizeof(float);
        auto out = gpu::create_buffer(device(), gpu::storage_buffer("lights.probe.out", kBytes, WGPUBufferUsage_CopySrc));
        // WebGPU lets a mappable read buffer be only a copy destination besides, so the shader
        // writes to a storage buffer and the result is copied here for reading.
        auto readback = gpu::create_buffer(device(), gpu::readback_buffer("lights.probe.readback", kBytes));
        EXPECT_TRUE(out.ok() && readback.ok());
        if (!out.ok() || !readback.ok()) return {};
        auto out_group = gpu::create_bind_group(device(), "lights.probe.out", *out_layout,
                                                {gpu::buffer_entry(0, *out, 0, kBytes)});
        EXPECT_TRUE(out_group.ok()) << out_group.error().display();
        if (!out_group.ok()) return {};

        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "lights.probe");
        {
            // The inner scope destroys the pass before the copy is recorded, because WebGPU
            // accepts no other commands on an encoder while a pass is open.
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder);
            pass.set_pipeline(*pipeline);
            // Fetched at each run, so the probe sees whichever slot the latest next_frame and
            // update selected.
            pass.set_bind_group(0, buffer_->bind_group());
            pass.set_bind_group(1, *out_group);
            pass.dispatch(1);
        }
        gpu::copy_buffer_to_buffer(encoder, *out, 0, *readback, 0, kBytes);
        auto commands = gpu::finish_commands(device(), encoder);
        EXPECT_TRUE(commands.ok()) << commands.error().display();
        if (!commands.ok()) return {};
        gpu::submit(queue(), {&*commands});
        auto bytes = gpu::map_read(device(), *readback, 0, kBytes);
        EXPECT_TRUE(bytes.ok()) << bytes.error().display();
        // If the mapping fails this stays at sixteen zeros, and the EXPECT above has already
        // marked the test as failed.
        std::vector<float> values(16);
        if (bytes.ok()) std::memcpy(values.data(), bytes->data(), kBytes);
        return values;
    }
};

TEST_F(LightShaderTest, ShadersReadTheRecordsOfTheCurrentSlot) {
    LightBuffer& b = *buffer_;
    Light sun = light(LightType::Directional, 1.0f);
    // Points straight down with length 2. The shader returns the way towards the sun, negated and
    // normalised, so (0, -2, 0) becomes (0, 1, 0) in probe[12] to probe[14].
    sun.dir_ws = {0.0f, -2.0f, 0.0f};
    Light spot = light(LightType::Spot, 6.5f);
    spot.range = 12.0f;
    spot.env_texture_index = 3;
    spot.color = {0.1f, 0.2f, 0.3f};
    spot.pos_ws = {4.0f, 5.0f, 6.0f};
    spot.cone_cos = {0.9f, 0.8f};
    spot.area_half = {1.5f, 2.5f};
    b.next_frame();
    ASSERT_TRUE(b.update(device(), queue(), std::vector<Light>{sun, spot}).ok());
    const auto seed = b.sequence_seed();
    // Listed in probe order: count, frame index, two seed values, then type, intensity, range,
    // texture index, colour z, position y, outer cone cosine and half width of the spot at index
    // 1, the direction towards the sun, and environmentParams.w.
    const std::vector<float> want = {2.0f, 1.0f, seed[0], seed[1], 2.0f, 6.5f, 12.0f, 3.0f,
                                     0.3f, 5.0f, 0.8f, 1.5f, 0.0f, 1.0f, 0.0f, 0.0f};
    const auto read = run_probe();
    ASSERT_EQ(read.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The direction towards the sun goes through the pinned normalise.
        if (i >= 12 && i <= 14) {
            EXPECT_NEAR(read[i], want[i], 1e-6f) << i;
        } else {
            // These values are copied through unchanged or are small integers turned into floats,
            // so they must match exactly; a wrong field offset in the shader struct would show up
            // here.
            EXPECT_EQ(read[i], want[i]) << i;
        }
    }

    // Back on the same slot, an empty list: count 0, the old records stay.
    b.next_frame();
    // Three calls take the counter from 1 to 4, and slots repeat every three frames, so this is
    // slot 1 again, where the sun and the spot were written.
    b.next_frame();
    b.next_frame();
    ASSERT_TRUE(b.update(device(), queue(), {}).ok());
    const auto values = run_probe();
    ASSERT_EQ(values.size(), 16u);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1], 4.0f);
    // The spot's old intensity is still readable, so a shader must bound its loop by light_count()
    // and not take leftover records for live lights.
    EXPECT_EQ(values[5], 6.5f);
}

}  // namespace
}  // namespace qv::render::lighting
