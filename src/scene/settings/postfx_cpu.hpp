// The host post-processing of a read-back Scene frame: the ambient fill
// (SSGI family), the mirror blend (SSR family) and bloom, each only while its
// family is on, in that order, each on the previous one's output. Both frame
// paths run it once, after the readback and before the bytes are encoded or
// handed to Python.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "scene/settings/bloom_family.hpp"
#include "scene/settings/screen_space_families.hpp"

namespace qv::scene::settings {

// The families whose state the post-processing reads, never writes.
struct PostfxFamilies {
    const SsgiFamily& ssgi;
    const SsrFamily& ssr;
    const BloomFamily& bloom;
};

// Runs over `rgba`, a width x height frame of tightly packed RGBA8 pixels,
// top row first; alpha bytes are never changed. An empty frame is left as it
// is. A buffer whose length is not width x height x 4, or a size whose byte
// count does not fit in the address range, is left untouched and refused
// (InvalidArgument); when the working storage cannot be allocated
// the frame is left untouched too (Budget), since every buffer is taken
// before the first effect runs.
Result<void> apply_runtime_postfx_cpu(const PostfxFamilies& families, std::uint32_t width, std::uint32_t height,
                                      std::span<std::uint8_t> rgba);

}  // namespace qv::scene::settings
