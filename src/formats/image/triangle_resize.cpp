/*
 * Both overloads feed their samples to one template that works in two passes: source rows are
 * brought to the target width as floats, then target rows are blended from those intermediate
 * rows. The weights come from filter_taps with a tent kernel, computed once per axis before any
 * sample is touched. Integer samples are produced only in the second pass, so the first adds no
 * rounding to whole values.
 */
#include "formats/image/triangle_resize.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "formats/image/filter_taps.hpp"

namespace qv::formats::image {

namespace {

// The weight falls linearly with distance: 1 at 0, 0.75 at 0.25, and 0 from a distance of 1
// onwards.
double triangle_kernel(double x) { return std::max(0.0, 1.0 - std::abs(x)); }

// Interleaved samples of `channels` per pixel: horizontally into floats,
// then vertically, rounding once at the end.
template <class Sample>
std::vector<Sample> resize_interleaved(std::span<const Sample> source, std::uint32_t source_width,
                                       std::uint32_t source_height, std::uint32_t channels, std::uint32_t width,
                                       std::uint32_t height, double max_value) {
    const std::size_t target_count = std::size_t{width} * height * channels;
    // An image whose samples do not fill its size is treated like an empty
    // one rather than read past its end.
    const std::size_t source_count = std::size_t{source_width} * source_height * channels;
    if (source_count == 0 || source.size() < source_count || target_count == 0)
        return std::vector<Sample>(target_count, 0);
    const std::vector<FilterTaps> columns = filter_taps(source_width, width, 1.0, triangle_kernel);
    const std::vector<FilterTaps> rows = filter_taps(source_height, height, 1.0, triangle_kernel);

    // Target width but still source height, so memory follows both: 16384 RGBA rows shrunk to 1024
    // columns take 256 MiB of floats.
    std::vector<float> across(std::size_t{source_height} * width * channels, 0.0f);
    for (std::uint32_t y = 0; y < source_height; ++y) {
        const Sample* in = source.data() + std::size_t{y} * source_width * channels;
        float* out = across.data() + std::size_t{y} * width * channels;
        for (std::uint32_t x = 0; x < width; ++x) {
            const FilterTaps& t = columns[x];
            for (std::size_t k = 0; k < t.weights.size(); ++k)
                for (std::uint32_t c = 0; c < channels; ++c)
                    out[x * channels + c] += t.weights[k] * static_cast<float>(in[(t.first + k) * channels + c]);
        }
    }

    std::vector<Sample> result(target_count);
    std::vector<float> sums(std::size_t{width} * channels);
    for (std::uint32_t y = 0; y < height; ++y) {
        const FilterTaps& t = rows[y];
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const float* row = across.data() + (t.first + k) * sums.size();
            for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += t.weights[k] * row[i];
        }
        Sample* out = result.data() + std::size_t{y} * sums.size();
        // The cast alone would truncate 127.6 to 127, hence the rounding; the clamp keeps a sum
        // that rounds past max_value from an out-of-range conversion.
        for (std::size_t i = 0; i < sums.size(); ++i)
            out[i] = static_cast<Sample>(std::clamp(std::round(static_cast<double>(sums[i])), 0.0, max_value));
    }
    return result;
}

}  // namespace

Grey16Image resize_triangle(const Grey16Image& source, std::uint32_t width, std::uint32_t height) {
    // This copy is made before resize_interleaved checks the sample count, so a source of matching
    // size keeps its samples even if they do not fill it.
    if (source.width == width && source.height == height) return source;
    Grey16Image out;
    out.width = width;
    out.height = height;
    out.samples = resize_interleaved<std::uint16_t>(source.samples, source.width, source.height, 1, width, height,
                                                    65535.0);
    return out;
}

RgbaImage resize_triangle(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
    if (source.width == width && source.height == height) return source;
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels =
        resize_interleaved<std::uint8_t>(source.pixels, source.width, source.height, 4, width, height, 255.0);
    return out;
}

}  // namespace qv::formats::image
