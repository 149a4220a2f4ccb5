// The double-float GPU harness: the WGSL library run over large,
// reproducible sets of operand pairs (one compute pipeline per product
// variant), results read back for the host to check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/double_float/host.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::double_float {

// One result record as the shader writes it (16 bytes).
struct HarnessOutput {
    DD primary;
    DD product;
};
static_assert(sizeof(HarnessOutput) == 16);

// Path of the harness entry-point text in the shader library.
inline constexpr const char* kHarnessProgramPath = "src/shaders/double_float/dd_harness.wgsl";

// The determinism include, the double-float include with two_prod bound to
// the variant's product and the barrier body filled in, and the entry-point
// text, each followed by one newline but the last.
std::string assemble_with_entry(TwoProdVariant variant, std::string_view entry_point_text);

// Times a dispatch into the active render capture. The harness library sits
// below the GPU context and the certificate, so the caller that wants a
// timed dispatch supplies the timer.
class DispatchTimer {
public:
    virtual ~DispatchTimer() = default;
    virtual void open(const qv::gpu::CommandEncoder& encoder) = 0;
    virtual void close(const qv::gpu::CommandEncoder& encoder) = 0;
    // Finishes and submits the recording (with whatever the timer resolves).
    virtual Result<void> submit(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                      const qv::gpu::CommandEncoder& encoder) = 0;
    // After submission: records the measured pass into the capture.
    virtual void record() = 0;
};

class HarnessPipeline {
public:
    // Label "dirar.dd.two_prod." + "fma" / "split". A pipeline whose label
    // already carries a "validation_error" degradation is refused.
    static Result<HarnessPipeline> create(const qv::gpu::Device& device, TwoProdVariant variant);

    const std::string& label() const noexcept { return label_; }
    TwoProdVariant variant() const noexcept { return variant_; }

    // Computes `count` results for the pairs offset .. offset + count - 1 of
    // the phase. Count 0 touches no GPU object. With a timer the pass is
    // timed and the shader use recorded in the active capture. The caller
    // keeps ceil(count / 256) within the device's workgroup limit.
    Result<std::vector<HarnessOutput>> dispatch(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                                      std::uint32_t offset, std::uint32_t count,
                                                      std::uint32_t phase, std::uint32_t op,
                                                      DispatchTimer* timer = nullptr) const;

private:
    HarnessPipeline(std::string label, TwoProdVariant variant, qv::gpu::ComputePipeline pipeline)
        : label_(std::move(label)), variant_(variant), pipeline_(std::move(pipeline)) {}

    std::string label_;
    TwoProdVariant variant_;
    qv::gpu::ComputePipeline pipeline_;
};

}  // namespace qv::gpu::double_float
