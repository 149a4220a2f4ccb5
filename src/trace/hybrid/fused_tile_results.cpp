#include "trace/hybrid/fused_tile_results.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace qv::trace::hybrid::render_fused {

namespace {

constexpr std::size_t kFusedReservoirBytes = 80;
constexpr std::size_t kFusedStatisticsBytes = 48;
constexpr std::size_t kFusedAccumBytes = 16;
constexpr std::size_t kFusedTexelBytes = 8;

template <class T>
T fused_read_at(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

Error fused_result_error(std::string message) { return Error::render(message); }

Result<void> fused_need_bytes(std::span<const std::uint8_t> bytes, std::size_t pixels, std::size_t record,
                              const char* what) {
    if (pixels > bytes.size() / record)
        return unexpected(fused_result_error(std::string("fused render read back too few ") + what + " bytes"));
    return {};
}

bool fused_moment_valid(float value) noexcept { return std::isfinite(value) && value >= 0.0f; }

std::uint8_t fused_unit_byte(float value) noexcept {
    // NaN fails both comparisons of the inner clamp and lands on 0.
    const float unit = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
    return static_cast<std::uint8_t>(std::clamp(std::trunc(unit * 255.0f + 0.5f), 0.0f, 255.0f));
}

}  // namespace

Result<void> check_fused_tile(const TileRect& tile, std::uint32_t image_width, std::uint32_t image_height) {
    if (tile.width == 0 || tile.height == 0 || std::uint64_t{tile.x} + tile.width > image_width ||
        std::uint64_t{tile.y} + tile.height > image_height)
        return unexpected(fused_result_error(
            "fused tile " + std::to_string(tile.width) + "x" + std::to_string(tile.height) + " at (" +
            std::to_string(tile.x) + "," + std::to_string(tile.y) + ") exceeds the " + std::to_string(image_width) +
            "x" + std::to_string(image_height) + " image"));
    return {};
}

Result<FusedReservoirResults> fused_reservoir_results(std::span<const std::uint8_t> bytes, std::size_t pixels) {
    if (auto enough = fused_need_bytes(bytes, pixels, kFusedReservoirBytes, "reservoir"); !enough)
        return unexpected(std::move(enough.error()));
    FusedReservoirResults out;
    out.visibility.assign(pixels, -1.0f);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t at = i * kFusedReservoirBytes;
        const float w_sum = fused_read_at<float>(bytes, at + 64);
        const std::uint32_t m = fused_read_at<std::uint32_t>(bytes, at + 68);
        const float weight = fused_read_at<float>(bytes, at + 72);
        const float target_pdf = fused_read_at<float>(bytes, at + 76);
        if (!std::isfinite(w_sum) || !std::isfinite(weight) || !std::isfinite(target_pdf))
            return unexpected(fused_result_error("fused render reservoir bookkeeping produced non-finite values"));
        if (target_pdf > 0.0f && weight > 0.0f && m != 0) {
            ++out.valid_count;
            // The sample's intensity field (after position and light index).
            out.visibility[i] = fused_read_at<float>(bytes, at + 28);
        }
    }
    return out;
}

Result<float> fused_statistics_max_m2(std::span<const std::uint8_t> bytes, std::size_t pixels) {
    if (auto enough = fused_need_bytes(bytes, pixels, kFusedStatisticsBytes, "statistics"); !enough)
        return unexpected(std::move(enough.error()));
    float max_m2 = 0.0f;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t at = i * kFusedStatisticsBytes;
        const float mean = fused_read_at<float>(bytes, at);
        const float m2 = fused_read_at<float>(bytes, at + 4);
        if (fused_read_at<std::uint32_t>(bytes, at + 8) != 0)
            return unexpected(fused_result_error("fused render traversal counters overflowed u32"));
        // The kernel keeps one flag for every fused traversal; the top-level
        // tree's stack is the one a deep scene overruns.
        if (fused_read_at<std::uint32_t>(bytes, at + 12) != 0)
            return unexpected(fused_result_error(
                "fused traversal stack overflowed; the scene's tree is deeper than the 48-entry stack"));
        if (!fused_moment_valid(mean) || !fused_moment_valid(m2))
            return unexpected(fused_result_error("fused render produced invalid frame-radiance moments"));
        max_m2 = std::max(max_m2, m2);
    }
    return max_m2;
}

Result<std::vector<float>> fused_accumulated_radiance(std::span<const std::uint8_t> bytes, std::size_t pixels) {
    if (auto enough = fused_need_bytes(bytes, pixels, kFusedAccumBytes, "accumulation"); !enough)
        return unexpected(std::move(enough.error()));
    std::vector<float> radiance(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t at = i * kFusedAccumBytes;
        const float count = std::max(fused_read_at<float>(bytes, at + 12), 1.0f);
        for (std::size_t c = 0; c < 3; ++c) {
            const float value = fused_read_at<float>(bytes, at + 4 * c) / count;
            if (!std::isfinite(value))
                return unexpected(fused_result_error("fused render produced non-finite accumulated radiance"));
            radiance[3 * i + c] = value;
        }
    }
    return radiance;
}

std::vector<std::uint8_t> fused_display_rgba(std::span<const std::uint8_t> texels) {
    const std::vector<float> rgb = decode_f16(texels, 3);
    const std::size_t pixels = texels.size() / kFusedTexelBytes;
    std::vector<std::uint8_t> rgba(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) rgba[4 * i + c] = fused_unit_byte(rgb[3 * i + c]);
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

std::uint8_t fused_hit_kind(float channel) noexcept {
    if (!(channel >= 0.0f)) return 0;
    return static_cast<std::uint8_t>(std::min(std::round(channel), 255.0f));
}

}  // namespace qv::trace::hybrid::render_fused
