// The adjudication pair: the reference scene path-traced and then, only when
// that succeeded, drawn by the production raster path, both resolved with
// the same reference tone map, with the scene's parameters and the raster
// side's cache activity. The caller holds the render capture; this records
// the two passes into it (measured, or at 0 ms without timestamps).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "repro/render_cache/scheduler.hpp"

namespace qv::trace::adjudication::adjudication_pair {

inline constexpr const char* kCaptureLabel = "render_adjudication_pair";
inline constexpr const char* kPathTracePassLabel = "adjudication.path_trace";
// The raster side's store bound.
inline constexpr std::uint64_t kRasterCacheMaxBytes = 536870912;
// Draws of the raster side's forward pass as the certificate counts them
// without timestamps.
inline constexpr std::uint32_t kRasterDrawCalls = 5;

// The most frames (one sample per pixel each) a pair renders: every frame
// waits on the device several times, so a caller's count is capped.
inline constexpr std::uint32_t kMaxPairSamplesPerPixel = 16384;

struct PairRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t spp = 0;
    // A certified render is always computed, never restored: the cache is
    // then left alone.
    bool certified = false;
    std::optional<std::filesystem::path> cache;
};

struct AdjudicationPair {
    std::vector<std::uint8_t> pt_rgba;      // width x height x 4, rows top first
    std::vector<std::uint8_t> raster_rgba;  // likewise
    std::vector<float> pt_hdr;              // the linear images the bytes were resolved from
    std::vector<float> raster_hdr;
    std::vector<float> raster_supersampled;  // the raster side's (4 width) x (4 height) forward pixels
    std::vector<std::pair<std::string, double>> parameters;  // the 24 named scene parameters
    repro::render_cache::CacheReport cache;
};

// width, height and spp must be positive (a Render error otherwise; the
// binding checks first); spp above kMaxPairSamplesPerPixel is an
// InvalidArgument error naming the cap, and a frame whose buffers the device
// or the memory budget cannot take is refused before anything is made. Errors of the GPU context and of either renderer
// pass unchanged.
Result<AdjudicationPair> render_adjudication_pair(const PairRequest& request);

}  // namespace qv::trace::adjudication::adjudication_pair
