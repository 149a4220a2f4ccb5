/*
 * Checks the path, shape and channel prefix of a float array meant for an OpenEXR file, then
 * writes its values. plan_array_exr turns loosely typed input into an ArrayExrLayout without
 * touching the pixels, and write_array_exr relies on that layout to pick the writer. The two share
 * no state beyond the layout, so a caller runs the plan first and passes its result on unchanged.
 */
#include "render/frames/array_exr.hpp"

#include <limits>

#include "formats/files/exr_writer.hpp"
#include "render/frames/frame_files.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::render::frames {

namespace {

std::string array_shape_text(std::span<const std::uint64_t> shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

Error exr_refusal(std::string message) { return Error::invalid_argument(message); }

}  // namespace

Result<ArrayExrLayout> plan_array_exr(std::string_view path, std::span<const std::uint64_t> shape,
                                      std::optional<std::string_view> channel_prefix) {
    if (const auto extension = path_extension(path); extension && !same_extension(*extension, "exr"))
        return unexpected(exr_refusal("expected .exr extension, got ." + *extension));
    ArrayExrLayout layout;
    // The default stands in only for an absent prefix: a given prefix of blanks trims to nothing
    // and is refused below, while " depth " becomes "depth".
    layout.prefix = std::string(foundation::util::trim_white_space(channel_prefix.value_or("beauty")));
    if (layout.prefix.empty()) return unexpected(exr_refusal("EXR channel prefix must be non-empty"));
    // The rank has to be settled before shape[0], shape[1] and shape[2] are read; a shorter span
    // would be indexed past its end.
    if (shape.size() != 2 && shape.size() != 3)
        return unexpected(exr_refusal("expected array shape (H,W), (H,W,3), or (H,W,4); got " + array_shape_text(shape)));
    const std::uint64_t height = shape[0];
    const std::uint64_t width = shape[1];
    const std::uint64_t channels = shape.size() == 2 ? 1 : shape[2];
    if (height == 0 || width == 0) return unexpected(exr_refusal("array dimensions must be positive"));
    if (channels != 1 && channels != 3 && channels != 4)
        return unexpected(exr_refusal("unsupported channel count " + std::to_string(channels) + "; expected 1, 3, or 4"));
    // Without these bounds the casts below would wrap: a height of 4294967296 passes the zero
    // check and would then become 0.
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();
    if (height > kLargest) return unexpected(exr_refusal("array height exceeds u32"));
    if (width > kLargest) return unexpected(exr_refusal("array width exceeds u32"));
    layout.height = static_cast<std::uint32_t>(height);
    layout.width = static_cast<std::uint32_t>(width);
    layout.channels = static_cast<std::uint32_t>(channels);
    return layout;
}

Result<void> write_array_exr(std::string_view path, const ArrayExrLayout& layout, std::span<const float> values) {
    const std::uint32_t w = layout.width;
    const std::uint32_t h = layout.height;
    // The last branch takes every count other than 1 and 3, which after plan_array_exr can only be
    // 4.
    Result<void> written = layout.channels == 1 ? formats::files::write_exr_scalar_f32(path, w, h, values, layout.prefix)
                           : layout.channels == 3 ? formats::files::write_exr_rgb_f32(path, w, h, values, layout.prefix)
                                                  : formats::files::write_exr_rgba_f32(path, w, h, values, layout.prefix);
    if (!written) return unexpected(write_failure("failed to write EXR", std::move(written).error()));
    return {};
}

}  // namespace qv::render::frames
