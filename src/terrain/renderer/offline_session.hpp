// Progressive offline rendering of one terrain view: a session freezes its
// inputs at begin, every batch renders that view again through the terrain
// frame with the next sub-pixel offset and adds the result to a running sum
// on the GPU, the caller reads how much the image still changes, resolves
// the average as an HDR frame and tone-maps it, which ends the session.
// While a session is open the one-shot and AOV renders refuse to run: both
// would share the scene's per-frame state. A batch or a metrics read works
// on the session with the slot marked busy (the metrics read lets other
// Python threads run while it waits for the GPU); meanwhile every other call
// on the session is refused, so none is lost, replaced or ended under it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "render/frames/aov_frame.hpp"
#include "render/frames/frame.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/material/material_set.hpp"
#include "terrain/offline/convergence_metrics.hpp"
#include "terrain/frame_values/float_grid.hpp"
#include "terrain/frame_values/height_paging.hpp"
#include "terrain/params/core_settings.hpp"
#include "terrain/params/terrain_params.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

using frame_values::FloatGrid;
using frame_values::HeightPagingBinding;

// What a session renders, copied at begin.
struct OfflineBeginRequest {
    const render::material::MaterialSet* material_set = nullptr;
    const render::lighting::IBL* environment = nullptr;
    const terrain::params::TerrainParams* params = nullptr;
    FloatGrid heightmap;
    std::optional<FloatGrid> water_mask;
    std::optional<std::uint32_t> jitter_sequence_samples;  // none: the settings' aa_samples
};

// The sizes a session renders and sums at: the internal render size (the
// output size times the clamped render scale), its quarter-resolution
// luminance image, the output size, and whether the resolve resamples.
struct OfflineSessionSizes {
    std::array<std::uint32_t, 2> internal{};
    std::array<std::uint32_t, 2> luminance{};
    std::array<std::uint32_t, 2> output{};
    bool resample_to_output = false;
};
OfflineSessionSizes offline_session_sizes(const terrain::params::CoreSettings& settings) noexcept;

inline constexpr const char* kOfflineSessionActiveMessage =
    "An offline accumulation session is active; call end_offline_accumulation() before one-shot rendering.";
// What every call on the session meets while a batch or a metrics read has
// it (a one-shot or AOV render meets the message above, begin "An offline
// accumulation session is already active.").
inline constexpr const char* kOfflineSessionBusyMessage =
    "The offline accumulation session is busy in another call on this renderer; retry after that call returns.";

// Whether a session is open, busy or not.
bool offline_session_active(TerrainScene& scene);
// Fails with kOfflineSessionActiveMessage while a session is open.
Result<void> refuse_while_offline_session_active(TerrainScene& scene);

// Errors: "An offline accumulation session is already active." (Render),
// "jitter_sequence_samples must be >= 1" (InvalidArgument), or "Failed to
// begin offline accumulation: " and the cause, which for inputs no sample
// could render (an empty heightmap, a physical water mask that does not fit,
// a camera mode the frame refuses) comes before any GPU work. A failure
// changes nothing.
Result<void> begin_offline_accumulation(TerrainScene& scene, const OfflineBeginRequest& request);
// Drops the session if any; ending without one is no error. Refused
// (kOfflineSessionBusyMessage) while the session is busy.
Result<void> end_offline_accumulation(TerrainScene& scene);

struct OfflineBatchOutcome {
    std::uint32_t total_samples = 0;
    double batch_time_ms = 0.0;
};
// Renders `sample_count` jittered samples, one submission each, inside the
// batch's own render capture ("terrain.accumulate_batch"), which every
// sample's frame joins and whose certificate ends with the pass
// "terrain.offline.accumulate_batch" of `sample_count` draws. A failing
// sample ends the batch ("Offline sample render failed: " and the cause)
// and abandons the capture; the samples already submitted stay in the sum
// and the session stays open. Refused while the session is busy.
// `streamed` is the renderer's streamed heights at the time of the batch,
// which the samples take as a one-shot frame of the session's settings
// would (frame_height_pages).
Result<OfflineBatchOutcome> accumulate_batch(TerrainScene& scene, std::uint32_t sample_count,
                                             const std::optional<HeightPagingBinding>& streamed = std::nullopt);

// The averaged beauty at the output size, and an AOV frame without
// auxiliary images (the frame renders beauty only). Leaves the session open.
// Refused while the session is busy.
struct OfflineResolved {
    render::frames::HdrFrame hdr;
    render::frames::AovFrame aov;
};
Result<OfflineResolved> resolve_offline_hdr(TerrainScene& scene);

// An HDR image from the host as a half-float texture of (width, height);
// `shape` is the array's (rows, columns, channels), `row_major` its values.
Result<render::frames::HdrFrame> upload_hdr_frame(TerrainScene& scene, std::span<const std::int64_t> shape,
                                          std::span<const float> row_major, std::uint32_t width, std::uint32_t height);

// The HDR frame tone-mapped to sRGB Rgba8Unorm with the session's curve (a
// fixed default without a session); ends the session. Refused while the
// session is busy.
Result<render::frames::Frame> tonemap_offline_hdr(TerrainScene& scene, const render::frames::HdrFrame& hdr);

struct OfflineMetricsOutcome {
    std::uint32_t total_samples = 0;
    terrain::offline::MetricsSummary summary;
};
// Runs `body` (the wait for the GPU) however the caller likes, for example
// with an interpreter lock released.
using OfflineWaitRunner = std::function<void(const std::function<void()>& body)>;
// Reduces the current average to quarter-resolution luminance on the GPU,
// reads it back (inside `run_wait`) and compares tile means with earlier
// readings of this session. The session is busy for the whole call; refused
// while another call has it busy.
Result<OfflineMetricsOutcome> read_accumulation_metrics(TerrainScene& scene, float target_variance,
                                                        std::uint32_t tile_size, const OfflineWaitRunner& run_wait);

}  // namespace qv::terrain::renderer
