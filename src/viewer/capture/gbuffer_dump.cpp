/*
 * Turns float normals and depths into byte pictures and into the numbers and text that describe
 * them. Both pictures go through one byte conversion. For the depths, the level sizes fix the
 * mosaic's layout at construction; levels are then placed one at a time, and the minima this
 * returns are in the form the monotonicity check takes. The pass text and the report record are
 * built from plain structs the caller fills in.
 */
#include "viewer/capture/gbuffer_dump.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/util/json_text.hpp"
#include "viewer/capture/report_meta.hpp"

namespace qv::viewer::capture {

namespace {

// NaN has to be caught first: std::clamp would pass it through, and converting it to an integer is
// undefined. With truncation 0.5 gives 127 (from 127.5), and 255 needs the full 1.0.
std::uint8_t unit_byte(float unit) noexcept {
    if (std::isnan(unit)) return 0;
    const float scaled = std::clamp(std::clamp(unit, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f);
    return static_cast<std::uint8_t>(scaled);  // truncation
}

}  // namespace

std::uint8_t normal_component_byte(float v) noexcept { return unit_byte(v * 0.5f + 0.5f); }

// The lower bound on the divisor keeps a zero or negative far plane from dividing by zero or
// flipping the sign. Depth 5 with far plane 20 gives 0.25 x 255 = 63.75, so 63.
std::uint8_t depth_grey(float v, float far_plane) noexcept { return unit_byte(v / std::max(far_plane, 1e-4f)); }

std::vector<std::uint8_t> normals_picture(std::span<const float> rgba, std::uint32_t width, std::uint32_t height) {
    const std::size_t count = std::size_t{width} * height;
    std::vector<std::uint8_t> out(count * 4, 0);
    // When `rgba` is too short, the pixels it does not reach stay (0, 0, 0, 0), alpha included.
    for (std::size_t i = 0; i < count && i * 4 + 3 < rgba.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) out[i * 4 + c] = normal_component_byte(rgba[i * 4 + c]);
        out[i * 4 + 3] = 255;
    }
    return out;
}

std::vector<LevelSize> dumped_levels(std::uint32_t width, std::uint32_t height, std::uint32_t mip_count) {
    std::vector<LevelSize> levels;
    LevelSize size{width, height};
    for (std::uint32_t i = 0; i < std::min(mip_count, kDumpedPyramidLevels); ++i) {
        levels.push_back(size);
        // 5 x 3 goes to 2 x 1 and then 1 x 1, which repeats if mip_count asks for more levels.
        size = {std::max<std::uint32_t>(1, size.width / 2), std::max<std::uint32_t>(1, size.height / 2)};
    }
    return levels;
}

// The offsets are a running sum of the widths: levels 8, 4 and 2 wide start at 0, 8 and 12 in an
// image 14 wide. The height is that of the first level, so the largest level has to come first.
DepthMosaic::DepthMosaic(std::span<const LevelSize> levels) : levels_(levels.begin(), levels.end()) {
    std::uint32_t x = 0;
    for (const LevelSize& level : levels_) {
        x_offsets_.push_back(x);
        x += level.width;
    }
    image_.width = x;
    image_.height = levels_.empty() ? 0 : levels_.front().height;
    image_.pixels.assign(std::size_t{image_.width} * image_.height * 4, 0);
}

float DepthMosaic::place_level(std::size_t index, std::span<const float> depths, float far_plane) {
    // at() throws for an index outside the levels, before x_offsets_ is read unchecked below.
    const LevelSize level = levels_.at(index);
    float minimum = std::numeric_limits<float>::infinity();
    // The test against the image height keeps a level taller than the first from writing past the
    // pixels.
    for (std::uint32_t y = 0; y < level.height && y < image_.height; ++y)
        for (std::uint32_t x = 0; x < level.width; ++x) {
            const std::size_t i = std::size_t{y} * level.width + x;
            // Too few depths end the placing early; the minimum then covers the part that was
            // drawn.
            if (i >= depths.size()) return minimum;
            const float v = depths[i];
            // A NaN depth is left out of the minimum but still drawn, as opaque black.
            if (!std::isnan(v)) minimum = std::min(minimum, v);
            const std::uint8_t g = depth_grey(v, far_plane);
            std::uint8_t* px = &image_.pixels[(std::size_t{y} * image_.width + x_offsets_[index] + x) * 4];
            px[0] = px[1] = px[2] = g;
            px[3] = 255;
        }
    return minimum;
}

bool depth_min_monotone(std::span<const float> minima) noexcept {
    // Writing i + 1 < size() avoids size() - 1, which would wrap for an empty span. An infinite
    // minimum (a level without a number) followed by a finite one gives false.
    for (std::size_t i = 0; i + 1 < minima.size(); ++i)
        if (minima[i] > minima[i + 1] + 1e-6f) return false;
    return true;
}

std::optional<double> normals_length_rms(std::span<const float> rgba) {
    double sum = 0.0;
    std::size_t covered = 0;
    for (std::size_t i = 0; i * 4 + 3 < rgba.size(); ++i) {
        if (rgba[i * 4] == 0.0f && rgba[i * 4 + 1] == 0.0f && rgba[i * 4 + 2] == 0.0f) continue;
        double length2 = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            // A stored (0.5, 0.5, 1) decodes to (0, 0, 1), error 0; a stored (0.5, 0.5, 0.5)
            // decodes to the zero vector, error -1.
            const double n = 2.0 * rgba[i * 4 + c] - 1.0;
            length2 += n * n;
        }
        const double error = std::sqrt(length2) - 1.0;
        sum += error * error;
        ++covered;
    }
    if (covered == 0) return std::nullopt;
    return std::sqrt(sum / static_cast<double>(covered));
}

std::string pass_file_text(const PassFacts& facts) {
    std::string text = std::string("depth_min_monotone = ") + (facts.depth_min_monotone ? "true" : "false") + "\n";
    text += "normals_len_rms = ";
    text += facts.normals_len_rms ? foundation::util::json::number_or_null(*facts.normals_len_rms) : "n/a (no covered pixel)";
    text += "\nbaseline_bit_identical = ";
    if (facts.baseline_bit_identical)
        text += *facts.baseline_bit_identical ? "true" : "false";
    else
        text += "n/a (" + facts.baseline_unavailable + ")";
    text += "\n";
    return text;
}

// Keys not assigned here keep their values, while "shader_hash" is replaced whole.
void merge_gbuffer_record(ssr_report::Json& record, const GbufferRecord& g) {
    using ssr_report::Json;
    record["adapter"] = g.adapter;
    record["device_label"] = "Viewer Device";
    record["height"] = g.height;
    record["hzb_format"] = "R32Float";
    record["hzb_mips"] = g.hzb_mips;
    record["material_format"] = g.material_format;
    record["normal_format"] = g.normal_format;
    Json hashes = Json::object();
    for (const char* name : {"hzb_build", "ssao", "gbuffer_common", "gbuffer_pack"}) {
        const std::optional<std::string> hash = report_shader_hash(name);
        hashes[name] = hash ? Json{{"sha256", {{"file", *hash}}}} : Json(nullptr);
    }
    record["shader_hash"] = std::move(hashes);
    record["width"] = g.width;
    record["z_format"] = "Depth32Float";
}

}  // namespace qv::viewer::capture
