// Float32 image arrays saved as OpenEXR files: an (H, W) array as one
// channel, (H, W, 3) and (H, W, 4) as a colour layer, the channels named
// from a prefix. The array's owner hands over its shape first, so that every
// refusal comes before its values are copied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::render::frames {

struct ArrayExrLayout {
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::uint32_t channels = 0;  // 1, 3 or 4
    std::string prefix;          // trimmed; "beauty" when none was given
};

// The checks, in this order, each refusal an InvalidArgument error: a path
// with another extension than .exr (any letter case; a path without one is
// accepted), an empty prefix after trimming white space, a shape of other
// than two or three dimensions, a zero height or width, a channel count
// other than 1, 3 or 4, and a height or width beyond 32 bits.
Result<ArrayExrLayout> plan_array_exr(std::string_view path, std::span<const std::uint64_t> shape,
                                      std::optional<std::string_view> channel_prefix);

// Writes height x width x channels values, row-major with the channels of a
// pixel together, through the EXR writer for the channel count. A failure is
// the Io error "failed to write EXR" caused by the writer's.
Result<void> write_array_exr(std::string_view path, const ArrayExrLayout& layout, std::span<const float> values);

}  // namespace qv::render::frames
