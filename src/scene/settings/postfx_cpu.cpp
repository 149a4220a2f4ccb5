/*
 * Checks the frame's size, reserves working storage for the effects that are on, then runs them in
 * place over the same bytes. Everything that can be refused is settled before the first pixel
 * changes, so the effect calls at the end have no error to report. The on/off flags are read once
 * and decide both the allocation and the call.
 */
#include "scene/settings/postfx_cpu.hpp"

#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "scene/settings/ambient_fill.hpp"
#include "scene/settings/bloom_filter.hpp"
#include "scene/settings/mirror_blend.hpp"

namespace qv::scene::settings {

Result<void> apply_runtime_postfx_cpu(const PostfxFamilies& families, std::uint32_t width, std::uint32_t height,
                                      std::span<std::uint8_t> rgba) {
    // Both sides are below 2^32, so the pixel count is exact; its byte count
    // may not be, and a wrapped count would let a short buffer through.
    const std::size_t pixels = std::size_t{width} * height;
    // Dividing the limit keeps this test from wrapping itself. With a 64-bit size_t the largest
    // count let through is 2^62 - 1, so 2^31 x 2^31 is refused.
    if (pixels > std::numeric_limits<std::size_t>::max() / 4)
        return unexpected(Error::invalid_argument("post-processing cannot address a " + std::to_string(width) + "x" +
                                                  std::to_string(height) + " RGBA8 frame"));
    if (rgba.size() != pixels * 4)
        return unexpected(Error::invalid_argument("post-processing expects " + std::to_string(pixels * 4) +
                                                  " bytes for a " + std::to_string(width) + "x" +
                                                  std::to_string(height) + " RGBA8 frame, got " +
                                                  std::to_string(rgba.size())));
    // Comes after the length check, so a zero-sized frame with a non-empty buffer is still
    // refused.
    if (pixels == 0) return {};

    const bool fill = families.ssgi.enabled();
    const bool mirror = families.ssr.enabled();
    const bool bloom = families.bloom.active();
    std::vector<std::uint8_t> mirror_copy;
    std::optional<BloomScratch> bloom_scratch;
    try {
        // Must match the frame's length, because apply_mirror_blend silently does nothing when the
        // two spans differ.
        if (mirror) mirror_copy.resize(rgba.size());
        if (bloom) bloom_scratch.emplace(pixels);
    } catch (const std::bad_alloc&) {
        return unexpected(Error::budget("post-processing could not allocate its working storage for a " +
                                        std::to_string(width) + "x" + std::to_string(height) + " frame"));
    }

    if (fill) apply_ambient_fill(families.ssgi.settings(), rgba);
    if (mirror) apply_mirror_blend(families.ssr.settings(), width, height, rgba, mirror_copy);
    if (bloom) apply_bloom(families.bloom.settings(), width, height, rgba, *bloom_scratch);
    return {};
}

}  // namespace qv::scene::settings
