// The one place the inverse solver drives the GPU: given the current
// parameters it renders every replicate chain with the unchanged forward
// terrain primal, takes the loss of the replicate-mean image against the
// target, replays each chain backwards through the adjoint kernels and
// reads everything back at once. Nothing is kept between calls: the scene's
// uniform blocks and state are rewritten at the start of each.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/inverse/edge_validate.hpp"
#include "trace/inverse/grads.hpp"
#include "trace/inverse/params.hpp"
#include "trace/inverse/pipeline.hpp"
#include "trace/inverse/scene_gpu.hpp"

namespace qv::trace::inverse {

// The five scalars handed with every albedo list.
struct ScalarParams {
    std::array<float, 3> sun_dir{0.0f, 1.0f, 0.0f};  // toward the sun
    float sun_intensity = 1.0f;
    float turbidity = 1.0f;
};

enum class EvalMode : std::uint8_t {
    Primal = 0,    // the image only
    Loss = 1,      // the loss, zero gradients
    Gradient = 2,  // the loss and the adjoint replay
};

struct SeedSetResult {
    float loss = 0.0f;
    std::vector<float> albedo_grad;  // three per texel
    std::vector<float> scalar_grad;  // the eight scalar slots
};

// Everything one evaluation dispatches against; the scene and buffers
// belong to the descriptor.
struct EvalGpu {
    const gpu::Device& device;
    const gpu::Queue& queue;
    const InverseSolveDesc& desc;
    const InversePipelines& pipelines;
    const InverseSceneGpu& scene;
    const InverseBuffers& buffers;
    // Tests only: shown every edge chunk's read-back audits before validation.
    const EdgeChunkObserver* edge_observer = nullptr;
};

// The labels of the encoders and passes in recording order, for tests.
using EvalPassLog = std::vector<std::string>;

// Workgroup counts of a 1-D pass over n items: 256-wide groups, folded
// into y past 65535 (the kernels read gid.y * 16776960 + gid.x).
struct EvalDispatch {
    std::uint32_t x = 1;
    std::uint32_t y = 1;
};
EvalDispatch eval_linear_dispatch(std::uint64_t items) noexcept;

// s + i * 0x9E3779B9 (wrapping) for i = 0..15.
std::array<std::uint32_t, 16> replicate_seeds(std::uint32_t seed) noexcept;

// The per-frame camera blocks of one replicate chain.
std::vector<trace::hybrid::FrameUniforms> replicate_frame_uniforms(const InverseSolveDesc& desc, std::uint32_t seed);

// The certification of the shadow-boundary term scans every DEM cell for
// every audited ray, so its cost grows with the height field without any
// other bound: with the term on, a field of more than this many texels is
// refused before any GPU object exists.
inline constexpr std::uint64_t kEdgeTermMaxTexels = 16384;
Result<void> check_edge_term_size(const InverseSolveDesc& desc);

// The readback of "inv-u32" reduced to the result: the status slots
// checked, the per-pixel losses summed in double in pixel order, the sums
// divided by the replicate count.
Result<SeedSetResult> reduce_gradient_state(std::span<const std::uint8_t> state, std::uint64_t pixels,
                                            std::uint64_t texels, std::uint32_t replicates);

// `albedo` holds three values per texel; `seeds` at least one. With the
// descriptor's edge term, a gradient evaluation also draws its edge sample,
// runs the provenance preflight on the drawn replicate and dispatches the
// certified events' chunks once per replay tile of that replicate.
Result<SeedSetResult> eval_seed_set(const EvalGpu& gpu, const ScalarParams& params, std::span<const float> albedo,
                                    EvalMode mode, std::span<const std::uint32_t> seeds, EvalPassLog* log = nullptr);
// The sixteen replicate seeds of the descriptor's seed.
Result<SeedSetResult> eval_mean(const EvalGpu& gpu, const ScalarParams& params, std::span<const float> albedo,
                                EvalMode mode, EvalPassLog* log = nullptr);
// The primal of one seed; its image stays in the scene's output texture.
Result<SeedSetResult> eval_pass(const EvalGpu& gpu, const ScalarParams& params, std::span<const float> albedo,
                                std::uint32_t seed, EvalPassLog* log = nullptr);

}  // namespace qv::trace::inverse
