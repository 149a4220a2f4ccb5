// The f32 rounding models against what a real WGSL implementation returns:
// a compute harness evaluates each modelled operation on 4,096 seeded f32
// operands, and every model interval of the same operands must contain the
// device's result. Only the device here can be observed; the models claim
// the same of every conforming implementation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "trace/geometry_cert/wgsl_models.hpp"
#include "support/gpu_fixture.hpp"

namespace gc = qv::trace::geometry_cert;

namespace qv::gpu::testing {
namespace {

// Must stay a multiple of the workgroup size of 64, because the dispatch count is kOperands / 64
// and a remainder would leave operands without a result.
constexpr std::uint32_t kOperands = 4096;
// The shader writes this stride as the literal 12u, and the models below index the same twelve
// values. A new input has to be added in the shader, in seeded_inputs and here together.
constexpr std::uint32_t kInputs = 12;
// Also the literal 18u in the shader and the length of the table of models.
constexpr std::uint32_t kOutputs = 18;

// Inputs per operand: a (3), b (3), t in [0, 1], s in (-1, 1), an angle in
// [-π, π], a linear colour in [0, 1], a positive value, a divisor.
constexpr const char* kHarness = R"(
@group(0) @binding(0) var<storage, read> inputs: array<f32>;
@group(0) @binding(1) var<storage, read_write> outputs: array<f32>;

fn srgb(c: f32) -> f32 {
    return select(12.92 * c, 1.055 * pow(max(c, 1e-8), 1.0 / 2.4) - 0.055, c > 0.0031308);
}

@compute @workgroup_size(64)
fn model_harness(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    if (i >= arrayLength(&inputs) / 12u) { return; }
    let base = i * 12u;
    let a = vec3<f32>(inputs[base], inputs[base + 1u], inputs[base + 2u]);
    let b = vec3<f32>(inputs[base + 3u], inputs[base + 4u], inputs[base + 5u]);
    let t = inputs[base + 6u];
    let s = inputs[base + 7u];
    let angle = inputs[base + 8u];
    let lin = inputs[base + 9u];
    let positive = inputs[base + 10u];
    let divisor = inputs[base + 11u];
    let o = i * 18u;
    outputs[o] = a.x + b.x;
    outputs[o + 1u] = a.x - b.x;
    outputs[o + 2u] = a.x * b.x;
    outputs[o + 3u] = a.x / divisor;
    outputs[o + 4u] = inverseSqrt(positive);
    outputs[o + 5u] = sqrt(positive);
    outputs[o + 6u] = dot(a, b);
    let c = cross(a, b);
    outputs[o + 7u] = c.x;
    outputs[o + 8u] = c.y;
    outputs[o + 9u] = c.z;
    let n = normalize(a);
    outputs[o + 10u] = n.x;
    outputs[o + 11u] = n.y;
    outputs[o + 12u] = n.z;
    outputs[o + 13u] = mix(a.y, b.y, t);
    outputs[o + 14u] = acos(s);
    outputs[o + 15u] = sin(angle);
    outputs[o + 16u] = cos(angle);
    outputs[o + 17u] = srgb(lin);
}
)";

// Draws in double and then rounds to f32, so a draw just below hi can come out as hi itself. The
// callers' ranges allow for it: 0.999 stays inside (-1, 1) and 3.14159 stays below π.
float f32_in(std::mt19937_64& rng, double lo, double hi) {
    return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng));
}

// An f32 over many binades, either sign: exponents -60..60 keep the sums,
// products and quotients of two of them normal.
float wide_f32(std::mt19937_64& rng) {
    const double m = std::uniform_real_distribution<double>(1.0, 2.0)(rng);
    // rng() % 121 is 0 to 120, which gives exponents -60 to 60. The largest product is then about
    // 2^122 and the smallest 2^-120, inside the normal f32 range of 2^-126 to 2^128.
    const int e = static_cast<int>(rng() % 121) - 60;
    return static_cast<float>((rng() & 1 ? -1.0 : 1.0) * std::ldexp(m, e));
}

std::vector<float> seeded_inputs() {
    // The fixed seed repeats the same operands on each run with one standard library. Another
    // library may give other values, since the standard fixes the engine's sequence but not the
    // distribution's.
    std::mt19937_64 rng(20261230);
    std::vector<float> in;
    in.reserve(kOperands * kInputs);
    for (std::uint32_t i = 0; i < kOperands; ++i) {
        // Every 16th operand pair is close, for cancellation in the differences.
        const float ax = wide_f32(rng);
        // The neighbour towards zero leaves a difference of a single f32 step. Even at exponent
        // -60 that is 2^-84 or more, so it is still a normal number.
        const float bx = i % 16 == 0 ? std::nextafter(ax, 0.0f) : wide_f32(rng);
        // From here the order of the pushes is the buffer layout: a, b, t, s, angle, colour,
        // positive value, divisor.
        in.push_back(ax);
        for (int k = 0; k < 2; ++k) in.push_back(f32_in(rng, -8.0, 8.0));
        in.push_back(bx);
        for (int k = 0; k < 2; ++k) in.push_back(f32_in(rng, -8.0, 8.0));
        in.push_back(f32_in(rng, 0.0, 1.0));
        in.push_back(f32_in(rng, -0.999, 0.999));
        in.push_back(f32_in(rng, -3.14159, 3.14159));
        // The sRGB curve switches at 0.0031308. One colour in eight falls below it, 512 in all,
        // and the others start at 0.0032, so both branches are exercised.
        in.push_back(i % 8 == 0 ? f32_in(rng, 0.0, 0.003) : f32_in(rng, 0.0032, 1.0));
        // sqrt and inverseSqrt need a positive operand. wide_f32 cannot return 0, as its mantissa
        // is at least 1, which also keeps the divisor below non-zero.
        in.push_back(std::fabs(wide_f32(rng)));
        in.push_back(wide_f32(rng));
    }
    return in;
}

class ModelsAgainstDevice : public GpuTest {};

TEST_P(ModelsAgainstDevice, EveryModelContainsTheDeviceResult) {
    const std::vector<float> in = seeded_inputs();
    ShaderModule module = make_shader(kHarness);
    auto pipeline = create_compute_pipeline(device(), {.label = "model harness", .compute = {module, "model_harness"}});
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
    // Starting with a 64-bit factor keeps the whole product in 64 bits: 4096 x 18 x 4 = 294912
    // bytes.
    const std::uint64_t out_bytes = std::uint64_t{kOperands} * kOutputs * sizeof(float);
    Buffer inputs = make_buffer(in.size() * sizeof(float), WGPUBufferUsage_Storage, in.data());
    Buffer outputs = make_buffer(out_bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    // WebGPU does not let a storage buffer be mapped for reading, so the results are copied into
    // this one first.
    Buffer staging = make_buffer(out_bytes, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
    auto group = create_bind_group(device(), "model harness", bind_group_layout_of(*pipeline, 0),
                                   {buffer_entry(0, inputs), buffer_entry(1, outputs)});
    ASSERT_TRUE(group.ok()) << group.error().display();
    run_commands([&](const CommandEncoder& encoder) {
        {
            // The inner scope closes before the copy is recorded, because a WebGPU encoder takes
            // no copy while a pass is open.
            ComputePass pass = begin_compute_pass(encoder, "model harness");
            pass.set_pipeline(*pipeline);
            pass.set_bind_group(0, *group);
            pass.dispatch(kOperands / 64);
        }
        copy_buffer_to_buffer(encoder, outputs, 0, staging, 0, out_bytes);
    });
    auto bytes = map_read(device(), staging, 0, out_bytes);
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    std::vector<float> got(kOperands * kOutputs);
    std::memcpy(got.data(), bytes->data(), out_bytes);

    using gc::Iv;
    auto P = [](float x) { return Iv::point(x); };
    // Row j is compared with output j of each operand, so the table must keep the order of the
    // shader's outputs.
    struct Row {
        const char* what;
        std::function<gc::CertResult<Iv>(const float*)> model;
    };
    // Takes one component of a vector model and passes its refusal on, so that vector operations
    // fit the scalar table.
    auto component = [](gc::CertResult<gc::Iv3> r, int k) -> gc::CertResult<Iv> {
        if (!r) return gc::refuse(r.error());
        return (*r)[k];
    };
    auto vec_a = [&](const float* u) { return gc::Iv3{P(u[0]), P(u[1]), P(u[2])}; };
    auto vec_b = [&](const float* u) { return gc::Iv3{P(u[3]), P(u[4]), P(u[5])}; };
    // The indices into u repeat the shader's reads: mix, for example, takes a.y, b.y and t, which
    // are inputs 1, 4 and 6.
    const Row rows[kOutputs] = {
        {"add", [&](const float* u) { return gc::wgsl_add(P(u[0]), P(u[3])); }},
        {"sub", [&](const float* u) { return gc::wgsl_sub(P(u[0]), P(u[3])); }},
        {"mul", [&](const float* u) { return gc::wgsl_mul(P(u[0]), P(u[3])); }},
        {"div", [&](const float* u) { return gc::wgsl_div(P(u[0]), P(u[11])); }},
        {"inverseSqrt", [&](const float* u) { return gc::wgsl_inverse_sqrt(P(u[10])); }},
        {"sqrt", [&](const float* u) { return gc::wgsl_sqrt(P(u[10])); }},
        {"dot", [&](const float* u) { return gc::wgsl_dot3(vec_a(u), vec_b(u)); }},
        {"cross.x", [&](const float* u) { return component(gc::wgsl_cross3(vec_a(u), vec_b(u)), 0); }},
        {"cross.y", [&](const float* u) { return component(gc::wgsl_cross3(vec_a(u), vec_b(u)), 1); }},
        {"cross.z", [&](const float* u) { return component(gc::wgsl_cross3(vec_a(u), vec_b(u)), 2); }},
        {"normalize.x", [&](const float* u) { return component(gc::wgsl_normalize3(vec_a(u)), 0); }},
        {"normalize.y", [&](const float* u) { return component(gc::wgsl_normalize3(vec_a(u)), 1); }},
        {"normalize.z", [&](const float* u) { return component(gc::wgsl_normalize3(vec_a(u)), 2); }},
        {"mix", [&](const float* u) { return gc::wgsl_mix(P(u[1]), P(u[4]), P(u[6])); }},
        {"acos", [&](const float* u) { return gc::wgsl_acos(P(u[7])); }},
        {"sin", [&](const float* u) { return gc::wgsl_trig(gc::kTrigSine, P(u[8])); }},
        {"cos", [&](const float* u) { return gc::wgsl_trig(gc::kTrigCosine, P(u[8])); }},
        {"srgb", [&](const float* u) { return gc::wgsl_srgb(P(u[9])); }},
    };
    for (std::uint32_t j = 0; j < kOutputs; ++j) {
        std::uint32_t checked = 0;
        for (std::uint32_t i = 0; i < kOperands; ++i) {
            const float* u = &in[i * kInputs];
            auto r = rows[j].model(u);
            // A refusing model claims nothing about the operand, so there is nothing to compare.
            // The count of checked operands keeps this from hiding a model that refuses too often.
            if (!r) continue;
            ++checked;
            const double g = got[i * kOutputs + j];
            // Widening the device's f32 to double is exact, so the ends are compared without
            // tolerance. A NaN from the device fails both comparisons and so fails the test.
            ASSERT_TRUE(g >= r->lo && g <= r->hi)
                << rows[j].what << " operand " << i << ": device " << g << " outside [" << r->lo << ", " << r->hi << "]";
        }
        // Refusals are rare on these operands (none for most operations).
        EXPECT_GT(checked, kOperands * 9 / 10) << rows[j].what;
    }
}

QV_GPU_TEST_ON_BACKENDS(ModelsAgainstDevice);

}  // namespace
}  // namespace qv::gpu::testing
