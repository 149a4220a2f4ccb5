// Small RGBA8 frames for the post-processing tests: building them from
// rectangles, reading pixels, and saving them as PNGs to look at.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "formats/files/png_writer.hpp"

namespace qv::scene::settings::testing {

using Rgba = std::array<std::uint8_t, 4>;

struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;

    Frame(std::uint32_t w, std::uint32_t h, Rgba fill) : width(w), height(h), bytes(std::size_t{w} * h * 4) {
        for (std::size_t i = 0; i < bytes.size(); i += 4)
            for (std::size_t c = 0; c < 4; ++c) bytes[i + c] = fill[c];
    }

    // Pixels x0 <= x < x1, y0 <= y < y1.
    void fill_rect(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Rgba colour) {
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x)
                for (std::size_t c = 0; c < 4; ++c) bytes[(std::size_t{y} * width + x) * 4 + c] = colour[c];
    }

    Rgba at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }

    std::span<std::uint8_t> span() { return bytes; }
};

// Saves the frame, each pixel a `scale` x `scale` block, under `name` in the
// folder QV_TEST_PNG_DIR names; nothing is written unless a folder is asked
// for, since the pictures are for a person to look at.
inline void save_frame_png(const std::string& name, const Frame& frame, std::uint32_t scale = 4) {
    const char* folder = std::getenv("QV_TEST_PNG_DIR");
    if (!folder || !*folder) return;
    const std::uint32_t w = frame.width * scale;
    const std::uint32_t h = frame.height * scale;
    std::vector<std::uint8_t> big(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgba p = frame.at(x / scale, y / scale);
            for (std::size_t c = 0; c < 3; ++c) big[(std::size_t{y} * w + x) * 4 + c] = p[c];
            big[(std::size_t{y} * w + x) * 4 + 3] = 255;  // alpha is checked by numbers, not by eye
        }
    const auto written = formats::files::write_png_rgba8_with_settings(std::string(folder) + "/" + name, big, w, h,
                                                                formats::files::PngWriteSettings{});
    EXPECT_TRUE(written.ok()) << written.error().message();
}

}  // namespace qv::scene::settings::testing
