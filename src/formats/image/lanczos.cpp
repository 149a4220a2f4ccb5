// Separable resampling: each output row is a weighted sum of source rows
// that were first resampled horizontally. Those horizontal rows are made as
// the vertical window slides down and dropped once behind it, so only a
// window's worth of float rows is held, whatever the image size; and since
// source rows are taken in order, each once, they can come straight from a
// decoder without the source ever existing whole.
#include "formats/image/lanczos.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <span>
#include <vector>

#include "formats/image/filter_taps.hpp"

namespace qv::formats::image {

namespace {

constexpr double kLanczosRadius = 3.0;

double lanczos3_kernel(double x) {
    x = std::abs(x);
    if (x < 1e-12) return 1.0;
    if (x >= kLanczosRadius) return 0.0;
    const double px = std::numbers::pi * x;
    return kLanczosRadius * std::sin(px) * std::sin(px / kLanczosRadius) / (px * px);
}

std::uint8_t to_byte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Four channels at once: the same per-channel sums, computed side by side.
using Texel = float __attribute__((vector_size(16)));

std::vector<Texel> resample_row(std::span<const std::uint8_t> source_row, const std::vector<FilterTaps>& columns,
                                std::vector<Texel>& texels) {
    // Each source byte is widened once, not once per tap that reads it.
    texels.resize(source_row.size() / 4);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        const std::uint8_t* p = source_row.data() + i * 4;
        texels[i] = Texel{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                          static_cast<float>(p[3])};
    }
    std::vector<Texel> row(columns.size());
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const FilterTaps& t = columns[x];
        Texel acc{0, 0, 0, 0};
        const Texel* p = texels.data() + t.first;
        for (float w : t.weights) acc += w * *p++;
        row[x] = acc;
    }
    return row;
}

// Source rows in order, each fetched once: rows the filter skips are read
// and dropped, rows below the last window are never read.
class RowCursor {
public:
    RowCursor(RgbaRowReader& rows) : rows_(rows), row_(std::size_t{rows.width()} * 4) {}

    Result<std::span<const std::uint8_t>> row(std::uint32_t y) {
        while (next_ <= y) {
            QV_TRY(rows_.read_row(row_));
            ++next_;
        }
        return std::span<const std::uint8_t>(row_);
    }

private:
    RgbaRowReader& rows_;
    std::vector<std::uint8_t> row_;
    std::uint32_t next_ = 0;
};

// The rows of an image already in memory.
class ImageRows final : public RgbaRowReader {
public:
    explicit ImageRows(const RgbaImage& image) : image_(image) {
        width_ = image.width;
        height_ = image.height;
    }
    Result<void> read_row(std::span<std::uint8_t> row) override {
        const std::size_t stride = std::size_t{width_} * 4;
        if (next_ >= height_ || row.size() != stride) return unexpected(Error::invalid_argument("no such image row"));
        std::copy_n(image_.pixels.begin() + static_cast<std::ptrdiff_t>(next_++ * stride), stride, row.begin());
        return {};
    }

private:
    const RgbaImage& image_;
    std::size_t next_ = 0;
};

}  // namespace

Result<RgbaImage> resize_lanczos3_rows(RgbaRowReader& source, std::uint32_t width, std::uint32_t height) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    if (source.width() == width && source.height() == height) return read_all_rows(source);
    const std::vector<FilterTaps> columns = filter_taps(source.width(), width, kLanczosRadius, lanczos3_kernel);
    const std::vector<FilterTaps> rows = filter_taps(source.height(), height, kLanczosRadius, lanczos3_kernel);

    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(out.byte_size());
    RowCursor cursor(source);
    std::vector<Texel> texels;
    std::deque<std::vector<Texel>> window;  // horizontal rows window_first ...
    std::uint32_t window_first = 0;
    std::vector<Texel> sums(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        const FilterTaps& t = rows[y];
        while (!window.empty() && window_first < t.first) {
            window.pop_front();
            ++window_first;
        }
        if (window.empty()) window_first = t.first;
        while (window_first + window.size() < t.first + t.weights.size()) {
            auto row = cursor.row(window_first + static_cast<std::uint32_t>(window.size()));
            QV_TRY(row);
            window.push_back(resample_row(*row, columns, texels));
        }

        std::fill(sums.begin(), sums.end(), Texel{0, 0, 0, 0});
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const std::vector<Texel>& row = window[t.first - window_first + k];
            const float w = t.weights[k];
            for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += w * row[i];
        }
        std::uint8_t* dst = out.pixels.data() + std::size_t{y} * width * 4;
        for (std::size_t i = 0; i < sums.size(); ++i)
            for (int c = 0; c < 4; ++c) dst[i * 4 + c] = to_byte(sums[i][c]);
    }
    return out;
}

RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
    if (source.width == std::max(width, 1u) && source.height == std::max(height, 1u)) return source;
    ImageRows rows(source);
    // Rows of an image in memory cannot fail to read.
    return std::move(resize_lanczos3_rows(rows, width, height)).value();
}

}  // namespace qv::formats::image
