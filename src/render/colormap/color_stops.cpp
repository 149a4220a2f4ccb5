/*
 * Turns user colour stops into a 256-entry palette: the input is checked, the stops are sorted,
 * their colour texts parsed, and each entry's value is then placed between two stops and blended
 * linearly. The checks must come first, because the sampling reads the first and last stop without
 * testing for an empty list and needs finite, ascending values. Blending works on the colour bytes
 * as given, with no conversion to linear light.
 */
#include "render/colormap/color_stops.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "render/colormap/builtin.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::render::colormap {

namespace {

std::optional<std::uint8_t> hex_pair(char high, char low) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const int h = digit(high);
    const int l = digit(low);
    if (h < 0 || l < 0) return std::nullopt;
    // Two values of 0 to 15 always fit a byte: "f8" gives 15 * 16 + 8 = 248.
    return static_cast<std::uint8_t>(h * 16 + l);
}

// One channel between two stop colours, rounded half away from zero.
std::uint8_t blend_channel(std::uint8_t from, std::uint8_t to, float t) {
    // The difference is taken in float so that a falling channel works: from 200 to 100 at t =
    // 0.25 gives 175.
    const float value = static_cast<float>(from) + t * (static_cast<float>(to) - static_cast<float>(from));
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

Rgba8 sample_stops(const std::vector<float>& values, const std::vector<Rgba8>& colors, float v) {
    const std::size_t n = values.size();
    // Values outside the stops take the nearest end's colour. Past these two tests v lies strictly
    // between the ends, so some interval below holds it.
    if (v <= values.front()) return colors.front();
    if (v >= values.back()) return colors.back();
    for (std::size_t k = 1; k < n; ++k) {
        const float lo = values[k - 1];
        const float hi = values[k];
        // The first interval holding v wins, so where two inner stops share a value, that exact
        // value gets the earlier stop's colour and anything above it blends from the later one.
        if (lo <= v && v <= hi) {
            const float t = std::clamp(lo < hi ? (v - lo) / (hi - lo) : 0.0f, 0.0f, 1.0f);
            Rgba8 out;
            for (std::size_t c = 0; c < 4; ++c) out[c] = blend_channel(colors[k - 1][c], colors[k][c], t);
            return out;
        }
    }
    return colors.back();
}

}  // namespace

Result<Rgba8> parse_html_color(std::string_view text) {
    std::string_view rest = foundation::util::trim_white_space(text);
    while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
    if (rest.size() != 6) return unexpected(Error::invalid_argument("HTML color must be #RRGGBB, got: #" + std::string(rest)));
    Rgba8 color{0, 0, 0, 255};
    for (std::size_t c = 0; c < 3; ++c) {
        const auto byte = hex_pair(rest[2 * c], rest[2 * c + 1]);
        if (!byte) return unexpected(Error::invalid_argument("Invalid hex color: invalid digit found in string"));
        color[c] = *byte;
    }
    return color;
}

Result<BakedColormap> bake_color_stops(std::vector<ColorStop> stops, float min, float max) {
    if (stops.empty()) return unexpected(Error::invalid_argument("stops must not be empty"));
    if (stops.size() == 1) return unexpected(Error::invalid_argument("stops must contain at least two entries"));
    for (const ColorStop& stop : stops)
        if (!std::isfinite(stop.value)) return unexpected(Error::invalid_argument("stop values must be finite numbers"));
    if (!std::isfinite(min) || !std::isfinite(max)) return unexpected(Error::invalid_argument("domain values must be finite"));
    if (min >= max) return unexpected(Error::invalid_argument("domain min must be < max"));

    // Comparing with < orders the values properly only because NaN was refused above. Stability
    // keeps stops of equal value in the caller's order, which decides the colour on each side of a
    // hard edge.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const ColorStop& a, const ColorStop& b) { return a.value < b.value; });
    std::vector<float> values;
    std::vector<Rgba8> colors;
    for (const ColorStop& stop : stops) {
        auto color = parse_html_color(stop.color);
        if (!color) return unexpected(std::move(color).error());
        values.push_back(stop.value);
        colors.push_back(*color);
    }

    BakedColormap baked;
    baked.palette.resize(kRampBytes);
    for (std::size_t i = 0; i < kRampEntries; ++i) {
        // Dividing by 255, not 256, puts entry 0 at min and entry 255 at max, up to rounding: over
        // [0, 10], entry 51 samples 2.
        const float v = (static_cast<float>(i) / 255.0f) * (max - min) + min;
        const Rgba8 color = sample_stops(values, colors, v);
        std::copy(color.begin(), color.end(), baked.palette.begin() + static_cast<std::ptrdiff_t>(4 * i));
    }
    baked.stops = std::move(stops);
    return baked;
}

}  // namespace qv::render::colormap
