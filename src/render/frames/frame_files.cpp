/*
 * Holds the rules frames share when they become files: how a path's extension is read, how floats
 * turn into bytes and back, which PNG settings apply and how failures are wrapped. Saving code
 * judges the extension first, quantises half-float pixels if a PNG is wanted, then calls a PNG
 * function here. Nothing is kept between calls except the sRGB table, which is built once.
 */
#include "render/frames/frame_files.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/core/error.hpp"
#include "formats/files/png_writer.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::render::frames {

// Takes the last path component that counts, then the text after its last dot. "out/a.tar.exr" and
// "out/a.exr/" both give "exr"; ".exr" gives nothing, as its only dot leads the name, and so does
// a path ending in "..".
std::optional<std::string> path_extension(std::string_view path) {
    const bool rooted = !path.empty() && path.front() == '/';
    std::optional<std::string_view> last;
    // The root of an absolute path already takes the first place, so in "/." the dot is skipped
    // and no component is left.
    bool first = !rooted;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        // "." counts only as the first component of a relative path.
        if (part != "." || first) last = part;
        first = false;
    }
    if (!last || *last == "." || *last == "..") return std::nullopt;
    const std::size_t dot = last->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view extension = last->substr(dot + 1);
    if (!foundation::util::is_valid_utf8(extension)) return std::nullopt;
    return std::string(extension);
}

bool same_extension(std::string_view extension, std::string_view wanted) noexcept {
    if (extension.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(extension[i]) != lower(wanted[i])) return false;
    }
    return true;
}

std::uint8_t unit_to_byte(float value) noexcept {
    // std::clamp passes NaN through, and converting NaN to an integer is undefined, so it is
    // caught first.
    if (std::isnan(value)) return 0;
    // 0.5 scales to 127.5 and rounds away from zero to 128; infinities end at 0 or 255.
    const float scaled = std::round(std::clamp(value, 0.0f, 1.0f) * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

std::vector<std::uint8_t> deterministic_rgba8(std::span<const float> values) {
    const std::size_t texels = values.size() / 4;
    std::vector<std::uint8_t> out(texels * 4);
    for (std::size_t i = 0; i < texels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            // A value of 0.5 gives code 128, stored as 127 | 1 = 127. Codes 127 and 128 both end
            // at 127, 129 and 130 at 129, and 0 stays 0.
            const std::uint8_t q = unit_to_byte(values[4 * i + c]);
            // Only odd codes survive: two renders that differ by one code in
            // rounding still produce the same byte in most cases.
            out[4 * i + c] = q == 0 ? 0 : static_cast<std::uint8_t>((q - 1) | 1);
        }
        out[4 * i + 3] = 255;
    }
    return out;
}

float srgb_byte_to_linear(std::uint8_t code) noexcept {
    // Built on the first call, which C++ guards against concurrent callers. Codes 0 to 10 take the
    // linear part, since 10 / 255 is about 0.039; 11 gives 0.043 and takes the power curve.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table[code];
}

Error readback_failure(std::string_view what, Error cause) {
    return Error::readback(std::string(what)).caused_by(std::move(cause));
}

Error write_failure(std::string_view what, Error cause) {
    return Error::io(std::string(what)).caused_by(std::move(cause));
}

// Frame::host_png compares a PNG encoded ahead with this value, so a change here also decides
// which of those are still used.
formats::files::PngWriteSettings frame_png_settings(bool opaque) noexcept {
    return formats::files::PngWriteSettings{true, formats::files::PngFilter::None, opaque};
}

Result<void> write_frame_png(std::string_view path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                             std::uint32_t height, bool opaque) {
    auto written = formats::files::write_png_rgba8_with_settings(path, rgba, width, height, frame_png_settings(opaque));
    if (!written) return unexpected(write_failure("failed to write PNG", std::move(written).error()));
    return {};
}

Result<void> write_frame_png(std::string_view path, const formats::files::EncodedPng& png) {
    auto written = formats::files::write_encoded_png(path, png);
    if (!written) return unexpected(write_failure("failed to write PNG", std::move(written).error()));
    return {};
}

Result<std::vector<std::uint8_t>> encode_frame_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                   std::uint32_t height, bool opaque) {
    auto encoded = formats::files::encode_png_rgba8(rgba, width, height, frame_png_settings(opaque));
    QV_TRY(encoded);
    return formats::files::encoded_png_file_bytes(*encoded);
}

}  // namespace qv::render::frames
