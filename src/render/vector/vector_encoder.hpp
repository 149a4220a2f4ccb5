// The command encoders of the vector renders: each records the passes of
// one submission over an uploaded scene (the transparency accumulation, the
// compose, the pick ids, the eye-dome lighting), every pass clearing its
// colour target to 0 and storing it, with the timestamp writes given, and
// is then submitted and waited for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/vector/vector_pass_timing.hpp"
#include "render/vector/vector_scene.hpp"
#include "render/vector/weighted_oit.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::render::vector {

class VectorEncoder {
public:
    VectorEncoder(const UploadedVectorScene& scene, std::string_view label);

    // The scene's transparency draws into the accumulation targets.
    void accumulate(const WeightedOIT& oit, const std::optional<gpu::PassTimestamps>& timestamps);
    void compose(const WeightedOIT& oit, std::string_view pass_label, const gpu::TextureView& target,
                 std::optional<gpu::PassTimestamps> timestamps);
    void pick(std::string_view pass_label, const gpu::TextureView& target,
              std::optional<gpu::PassTimestamps> timestamps, std::uint32_t width, std::uint32_t height,
              std::uint32_t base_pick_id);
    void eye_dome(const EdlPass& lighting, std::string_view pass_label, const gpu::TextureView& target,
                  std::optional<gpu::PassTimestamps> timestamps);
    void resolve(const VectorPassTiming& timing);

    // A recording the device refuses is its Render error, never submitted.
    // The first waits for this submission, the second for the whole device.
    Result<void> submit_and_wait() const;
    Result<void> submit_and_wait_idle() const;

private:
    const UploadedVectorScene* scene_;
    gpu::CommandEncoder encoder_;
};

// The pick-map render's one encoder, submitted and waited for: its pass
// timed by a one-shot timer where timestamps are available (returned, to be
// recorded once the map is read), by nothing otherwise.
Result<std::optional<repro::timing::OneShotTiming>> render_timed_pick_map(const UploadedVectorScene& scene,
                                                                   const gpu::TextureView& target,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   std::uint32_t base_pick_id);

}  // namespace qv::render::vector
