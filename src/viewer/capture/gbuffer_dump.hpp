// The host side of the G-buffer dump: how G-buffer normals and pyramid
// depths become 8-bit pictures, which pyramid levels are shown and where,
// the facts the pass file states and the record merged into the report.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/ssr_report/report_json.hpp"
#include "viewer/capture/report_image.hpp"

namespace qv::viewer::capture {

// At most this many pyramid levels are dumped.
inline constexpr std::uint32_t kDumpedPyramidLevels = 5;

// trunc(clamp(clamp(v x 0.5 + 0.5, 0, 1) x 255, 0, 255)); NaN is 0. A
// stored 0 is 127, a stored 1 is 255.
std::uint8_t normal_component_byte(float v) noexcept;
// trunc(clamp(clamp(v / max(far, 1e-4), 0, 1) x 255, 0, 255)); NaN is 0.
std::uint8_t depth_grey(float v, float far_plane) noexcept;

// width x height RGBA half-float texels (the G-buffer normals) as RGBA8:
// the first three components mapped by normal_component_byte, alpha 255.
std::vector<std::uint8_t> normals_picture(std::span<const float> rgba, std::uint32_t width, std::uint32_t height);

struct LevelSize {
    std::uint32_t width;
    std::uint32_t height;
};
// The first min(mip_count, 5) levels: level 0 at the G-buffer size, each
// next one max(1, w / 2) x max(1, h / 2).
std::vector<LevelSize> dumped_levels(std::uint32_t width, std::uint32_t height, std::uint32_t mip_count);

// The mosaic of the dumped levels side by side, top-aligned, from level 0
// on the left; pixels no level covers stay (0, 0, 0, 0).
class DepthMosaic {
public:
    explicit DepthMosaic(std::span<const LevelSize> levels);
    // Places level `index` (width x height f32 depths, rows top first) as
    // grey and returns its minimum (NaN skipped; +infinity when none).
    float place_level(std::size_t index, std::span<const float> depths, float far_plane);
    const ReportImage& image() const noexcept { return image_; }

private:
    std::vector<LevelSize> levels_;
    std::vector<std::uint32_t> x_offsets_;
    ReportImage image_;
};

// False when some level's minimum exceeds the next level's by more than
// 1e-6; true with fewer than two levels.
bool depth_min_monotone(std::span<const float> minima) noexcept;

// The root mean square of (|2 v - 1| - 1) over the covered pixels, v the
// stored normal components: how far the decoded normals are from unit
// length. The geometry pass clears the normals to 0, which no unit normal
// encodes to, so a pixel is covered when its stored normal is not (0, 0, 0).
// Nothing when no pixel is covered.
std::optional<double> normals_length_rms(std::span<const float> rgba);

// The pass file: each line a computed fact. "depth_min_monotone = true|false",
// "normals_len_rms = <value>" (or "n/a (no covered pixel)"), and
// "baseline_bit_identical = true|false" (or "n/a (<why>)" when the
// baseline could not be run twice).
struct PassFacts {
    bool depth_min_monotone = true;
    std::optional<double> normals_len_rms;
    std::optional<bool> baseline_bit_identical;
    std::string baseline_unavailable;  // why, when baseline_bit_identical is absent
};
std::string pass_file_text(const PassFacts& facts);

// What the dump merges into the report record.
struct GbufferRecord {
    std::string adapter;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t hzb_mips = 0;
    std::string material_format;
    std::string normal_format;
};
// Sets "adapter", "device_label" ("Viewer Device"), "height", "hzb_format"
// ("R32Float"), "hzb_mips", "material_format", "normal_format",
// "shader_hash" (per shader {"sha256": {"file": hex}} of the embedded text,
// null for a shader the engine does not embed), "width" and "z_format"
// ("Depth32Float") in the record.
void merge_gbuffer_record(ssr_report::Json& record, const GbufferRecord& gbuffer);

}  // namespace qv::viewer::capture
