/*
 * Turns decoded metrics and a decoded image into glyph tables and RGBA upload pixels, returning an
 * error text instead of a partly filled atlas when the tables or the byte count are refused.
 */
#include "viewer/labels/atlas_build.hpp"

#include <string>
#include <utility>

namespace qv::viewer::labels {

Result<BuiltAtlas, std::string> build_atlas(const AtlasMetricsJson& metrics, std::uint32_t width, std::uint32_t height,
                                            const std::vector<std::uint8_t>& rgba) {
    // A missing channel count is taken as 1, and any count but 3 still needs four bytes per pixel:
    // a 2x2 image with one channel must hold 16 bytes.
    const std::uint64_t channel_value = metrics.channels.value_or(1);
    const std::size_t pixels = std::size_t{width} * height;
    // The image as it goes up: RGB for three channels, RGBA otherwise.
    std::vector<std::uint8_t> data;
    if (channel_value == 3) {
        data.resize(pixels * 3);
        // Skips each pixel's fourth byte, so the second pixel's red moves from index 4 to index 3.
        for (std::size_t i = 0; i < pixels && i * 4 + 2 < rgba.size(); ++i)
            for (int c = 0; c < 3; ++c) data[i * 3 + c] = rgba[i * 4 + c];
    } else {
        data = rgba;
    }
    auto tables = qv::text::labels::parse_metrics(metrics, width, height);
    // The tables are settled first, so a metrics error is the one reported even when the byte
    // count is wrong too.
    if (!tables) return unexpected(std::move(tables).error());

    BuiltAtlas built;
    built.tables = std::move(tables).value();
    if (channel_value == 3 && data.size() == pixels * 3) {
        built.rgba.resize(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            for (int c = 0; c < 3; ++c) built.rgba[i * 4 + c] = data[i * 3 + c];
            built.rgba[i * 4 + 3] = 255;
        }
    } else if (data.size() == pixels * 4) {
        built.rgba = std::move(data);
    } else {
        return unexpected("Atlas byte count " + std::to_string(data.size()) + " does not match " +
                          std::to_string(width) + "x" + std::to_string(height) + " with " +
                          std::to_string(channel_value) + " channels");
    }
    return built;
}

}  // namespace qv::viewer::labels
