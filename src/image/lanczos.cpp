// Separable resampling: each output row is a weighted sum of source rows
// that were first resampled horizontally. Those horizontal rows are made as
// the vertical window slides down and dropped once behind it, so only a
// window's worth of float rows is held, whatever the image size.
#include "image/lanczos.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

namespace qv::image {

namespace {

// Half-width of the kernel in source pixels at scale 1; lanczos_taps multiplies it by widen when
// shrinking.
constexpr double kLanczosRadius = 3.0;

// The value is 3 sin(pi x) sin(pi x / 3) / (pi x)^2 for |x| below 3 and zero beyond. It is
// negative between 1 and 2 (x = 1.5 gives about -0.135), so weighted sums can leave 0..255 and
// to_byte has to clamp them.
double lanczos3_kernel(double x) {
    x = std::abs(x);
    // The formula is 0/0 at the centre, so its limit is returned there.
    if (x < 1e-12) return 1.0;
    if (x >= kLanczosRadius) return 0.0;
    const double px = std::numbers::pi * x;
    return kLanczosRadius * std::sin(px) * std::sin(px / kLanczosRadius) / (px * px);
}

// The source samples and their normalised weights behind one output sample.
struct Taps {
    // weights[k] belongs to source sample first + k.
    std::uint32_t first = 0;
    std::vector<float> weights;
};

std::vector<Taps> lanczos_taps(std::uint32_t source_size, std::uint32_t target_size) {
    std::vector<Taps> taps(target_size);
    if (source_size == target_size) {
        for (std::uint32_t i = 0; i < target_size; ++i) taps[i] = {i, {1.0f}};
        return taps;
    }
    const double scale = static_cast<double>(source_size) / target_size;
    // Never below 1: when enlarging, the kernel keeps its own width instead of narrowing to less
    // than the source spacing.
    const double widen = std::max(scale, 1.0);
    const double support = kLanczosRadius * widen;
    for (std::uint32_t i = 0; i < target_size; ++i) {
        // Pixel centres sit at index + 0.5. Shrinking 8 to 4 gives scale 2 and support 6: for i =
        // 0 the centre is 1, and the range [-5, 7) is cut to [0, 7).
        const double centre = (i + 0.5) * scale;
        const auto left = static_cast<std::int64_t>(std::max(std::floor(centre - support), 0.0));
        const auto right = std::min(static_cast<std::int64_t>(std::ceil(centre + support)),
                                    static_cast<std::int64_t>(source_size));
        std::vector<double> weights;
        double sum = 0.0;
        for (std::int64_t j = left; j < right; ++j) {
            const double w = lanczos3_kernel((static_cast<double>(j) + 0.5 - centre) / widen);
            weights.push_back(w);
            sum += w;
        }
        Taps& t = taps[i];
        t.first = static_cast<std::uint32_t>(left);
        t.weights.reserve(weights.size());
        // Dividing by the sum makes the weights add up to 1, so a flat area keeps its value even
        // where the window was cut.
        for (double w : weights) t.weights.push_back(static_cast<float>(sum != 0.0 ? w / sum : 0.0));
    }
    return taps;
}

std::uint8_t to_byte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The result stays in unrounded floats, negatives and overshoot included, so rounding happens
// once, after the vertical pass. The columns must come from lanczos_taps with this source's width,
// or p runs past the row.
std::vector<float> resample_row(const RgbaImage& source, std::uint32_t y, const std::vector<Taps>& columns) {
    std::vector<float> row(columns.size() * 4);
    const std::uint8_t* src = source.pixels.data() + std::size_t{y} * source.width * 4;
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const Taps& t = columns[x];
        float acc[4] = {0, 0, 0, 0};
        const std::uint8_t* p = src + std::size_t{t.first} * 4;
        for (float w : t.weights) {
            for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
            p += 4;
        }
        for (int c = 0; c < 4; ++c) row[x * 4 + c] = acc[c];
    }
    return row;
}

}  // namespace

RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    if (source.width == width && source.height == height) return source;
    const std::vector<Taps> columns = lanczos_taps(source.width, width);
    const std::vector<Taps> rows = lanczos_taps(source.height, height);

    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(out.byte_size());
    std::deque<std::vector<float>> window;  // horizontal rows window_first ...
    std::uint32_t window_first = 0;
    std::vector<float> sums(std::size_t{width} * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const Taps& t = rows[y];
        // t.first never decreases from one output row to the next, so rows before it are finished
        // with.
        while (!window.empty() && window_first < t.first) {
            window.pop_front();
            ++window_first;
        }
        // On the first pass, or after a jump past everything held, the window restarts at t.first.
        if (window.empty()) window_first = t.first;
        // Only rows not yet held are resampled; neighbouring output rows share the rest.
        while (window_first + window.size() < t.first + t.weights.size())
            window.push_back(resample_row(source, window_first + static_cast<std::uint32_t>(window.size()), columns));

        std::fill(sums.begin(), sums.end(), 0.0f);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const std::vector<float>& row = window[t.first - window_first + k];
            const float w = t.weights[k];
            for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += w * row[i];
        }
        std::uint8_t* dst = out.pixels.data() + std::size_t{y} * width * 4;
        for (std::size_t i = 0; i < sums.size(); ++i) dst[i] = to_byte(sums[i]);
    }
    return out;
}

}  // namespace qv::image
