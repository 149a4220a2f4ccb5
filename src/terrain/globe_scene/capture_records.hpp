// The host side of one measurement capture frame that needs no GPU: the
// stable identities of the submitted vertices, the probe's projection
// samples read back from their bytes, the f64 rebuild of the renderer's
// camera with the probe's uniform block, and the bookkeeping of which
// captured frames reached a GPU submission.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "terrain/clipmap/vertex.hpp"
#include "terrain/globe_scene/exact_selection.hpp"
#include "terrain/params/core_settings.hpp"

namespace qv::terrain::globe_scene {

using Mat4d = std::array<double, 16>;  // column-major

struct CaptureVertexIdentities {
    std::vector<TopologyKey> topology_keys;
    std::vector<std::array<double, 2>> uv_identities;
};

// One key and one widened uv per vertex. The ring is morph y, or -1 - morph y
// on globe meshes (negative morph y), saturated into u32 (NaN gives 0); the
// skirt flag is morph x < 0.
CaptureVertexIdentities capture_vertex_identities(std::span<const terrain::clipmap::ClipmapVertex> vertices);

// One 48-byte probe output widened for the host.
struct ProjectionSample {
    std::array<double, 2> production_ndc{};
    std::array<double, 2> naive_ndc{};
    std::array<double, 3> resolved_local{};
    float production_clip_w = 0.0f;
    float production_depth = 0.0f;
    bool skirt = false;  // the production w word is not zero
};
inline constexpr std::size_t kProjectionSampleBytes = 48;

Result<std::vector<ProjectionSample>, std::string> decode_projection_samples(std::span<const std::uint8_t> bytes,
                                                                            std::uint32_t vertex_count);

// perspective x view of the settings' orbit camera, evaluated in f64 from the
// f32 settings (Z-up and Y-up orbits; the north-up mirror is not applied).
Mat4d probe_view_proj(const terrain::params::CoreSettings& settings);

// The 160-byte probe uniform block: absolute view-projection (view_proj x
// transpose(local_to_ecef) x translation(-anchor)), local_to_ecef, the
// anchor and (width, height, vertex count, 0), all narrowed to f32.
inline constexpr std::size_t kProbeUniformBytes = 160;
std::array<std::uint8_t, kProbeUniformBytes> probe_uniform_bytes(const Mat4d& view_proj, const Mat4d& local_to_ecef,
                                                                 const std::array<double, 3>& anchor_ecef,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t vertex_count);
Mat4d absolute_view_proj(const Mat4d& view_proj, const Mat4d& local_to_ecef, const std::array<double, 3>& anchor_ecef);

// What finishing reads of each captured frame's submission.
struct CaptureSubmission {
    bool submitted = false;
    std::uint64_t ordinal = 0;
    std::array<double, 3> anchor_ecef{};
};

// Marks the last frame submitted with the next ordinal, once: a frame already
// marked, or no frame at all, is left as it is.
void mark_last_capture_submitted(std::span<CaptureSubmission> frames);

// Exactly two frames, both submitted, in submission order.
Result<void, std::string> check_capture_submissions(std::span<const CaptureSubmission> frames);
// The two frames lie on either side of a physical reanchor.
Result<void, std::string> check_capture_reanchor(const CaptureSubmission& a, const CaptureSubmission& b);

}  // namespace qv::terrain::globe_scene
