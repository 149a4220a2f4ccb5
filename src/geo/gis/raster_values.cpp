/*
 * Converts samples between their stored type and doubles, and derives validity masks and window
 * copies from them. Two separate rules apply to integer types: sample_of rounds values that are
 * written into a raster, while nodata_key truncates values that are compared with stored samples.
 * For uint8, 7.9 is stored as 8 but as nodata it marks samples equal to 7. The mask and window
 * loops visit the variant once and then run over bands in one fixed sample type.
 */
#include "geo/gis/raster_values.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace qv::geo::gis::raster_values {

namespace {

template <class T>
T to_sample(double v) noexcept {
    return sample_of<T>(v);
}

template <class T>
std::vector<T> convert_all(const std::vector<double>& values) {
    std::vector<T> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = to_sample<T>(values[i]);
    return out;
}

}  // namespace

std::vector<double> raster_to_f64(const RasterArray& array) {
    return std::visit(
        [](const auto& samples) {
            // Samples that are already doubles are returned as a plain copy of the buffer; the
            // array keeps its own.
            if constexpr (std::is_same_v<std::decay_t<decltype(samples)>, std::vector<double>>) {
                return samples;
            } else {
                return std::vector<double>(samples.begin(), samples.end());
            }
        },
        array.data().samples());
}

GisResult<RasterArray> f64_to_raster_data(DType dtype, std::vector<double> values, std::size_t bands,
                                          std::size_t height, std::size_t width) {
    RasterData data;
    switch (dtype) {
        case DType::UInt8: data = convert_all<std::uint8_t>(values); break;
        case DType::Int16: data = convert_all<std::int16_t>(values); break;
        case DType::UInt16: data = convert_all<std::uint16_t>(values); break;
        case DType::Int32: data = convert_all<std::int32_t>(values); break;
        case DType::UInt32: data = convert_all<std::uint32_t>(values); break;
        case DType::Float32: data = convert_all<float>(values); break;
        // The buffer is moved here, so values must not be read after the switch.
        case DType::Float64: data = std::move(values); break;
    }
    // The count is checked against the shape only here, after conversion; create reports a
    // mismatch.
    return RasterArray::create(std::move(data), bands, height, width);
}

namespace {

// Gives the number an integer band's samples are compared with. For uint8, 254.9 becomes 254,
// while 255.7 and -0.5 are out of range and stay fractional, so they equal no sample.
template <class T>
double integer_key(double nodata) noexcept {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    // Written as a negated range test so that NaN, which fails both comparisons, also returns
    // unchanged.
    if (!(nodata >= lo && nodata <= hi)) return nodata;
    return std::trunc(nodata);
}

}  // namespace

double nodata_key(DType dtype, double nodata) noexcept {
    switch (dtype) {
        case DType::UInt8: return integer_key<std::uint8_t>(nodata);
        case DType::Int16: return integer_key<std::int16_t>(nodata);
        case DType::UInt16: return integer_key<std::uint16_t>(nodata);
        case DType::Int32: return integer_key<std::int32_t>(nodata);
        case DType::UInt32: return integer_key<std::uint32_t>(nodata);
        // Uses the same rounding as stored float32 samples, so a nodata written into such a band
        // is found again by comparison.
        case DType::Float32: return static_cast<double>(sample_of<float>(nodata));
        case DType::Float64: return nodata;
    }
    return nodata;
}

std::optional<double> nodata_key(DType dtype, const std::optional<double>& nodata) noexcept {
    if (!nodata) return std::nullopt;
    return nodata_key(dtype, *nodata);
}

// Keeps length and order, with absent entries staying absent, so the result can still be indexed
// by band.
BandValues nodata_keys(DType dtype, const BandValues& nodata) {
    BandValues keys;
    keys.reserve(nodata.size());
    for (const auto& value : nodata) keys.push_back(nodata_key(dtype, value));
    return keys;
}

std::vector<std::uint8_t> valid_mask(const RasterArray& array, const BandValues& nodata,
                                     const std::vector<std::uint8_t>* existing) {
    const std::size_t plane = array.plane_size();
    // Every element is written below, because the band loops together cover the whole array.
    std::vector<std::uint8_t> mask(array.bands() * plane);
    std::visit(
        [&](const auto& samples) {
            for (std::size_t b = 0; b < array.bands(); ++b) {
                const bool has_nodata = b < nodata.size() && nodata[b].has_value();
                // The 0.0 is a placeholder: has_nodata guards the comparison, so a band without
                // nodata keeps its zeros valid.
                const double band_nodata = has_nodata ? nodata_key(array.dtype(), *nodata[b]) : 0.0;
                for (std::size_t i = b * plane; i < (b + 1) * plane; ++i) {
                    const double v = static_cast<double>(samples[i]);
                    // A NaN sample is invalid even in a band without nodata. A NaN key equals
                    // nothing, so it adds no exclusions beyond that.
                    bool valid = !std::isnan(v) && !(has_nodata && v == band_nodata);
                    // The index runs over the whole array, so a mask one plane long restricts only
                    // the first band; samples past its end keep their own result.
                    if (existing && i < existing->size() && !(*existing)[i]) valid = false;
                    mask[i] = valid ? 1 : 0;
                }
            }
        },
        array.data().samples());
    return mask;
}

GisResult<RasterArray> copy_window(const RasterArray& array, const BandValues& fill, const PixelWindow& window) {
    // Samples are copied in their own type (every dtype survives the trip
    // through doubles unchanged, so this is the same result without it);
    // only the fill values go through the conversion.
    const std::size_t out_plane = std::size_t{window.width} * window.height;
    std::size_t out_count = 0;
    // Checked before the output is allocated, since a wrapped count would give a buffer too small
    // for the loops that write into it.
    if (__builtin_mul_overflow(out_plane, array.bands(), &out_count)) {
        return fail(GisError::invalid_shape("array shape is too large"));
    }
    RasterData out = std::visit(
        [&](const auto& samples) -> RasterData {
            using T = typename std::decay_t<decltype(samples)>::value_type;
            std::vector<T> result(out_count);
            const auto height = static_cast<std::int64_t>(array.height());
            const auto width = static_cast<std::int64_t>(array.width());
            // A position past the 64-bit range lies outside the raster.
            const auto inside_of = [](std::int64_t offset, std::uint32_t step, std::int64_t extent, std::int64_t& at) {
                return !__builtin_add_overflow(offset, std::int64_t{step}, &at) && at >= 0 && at < extent;
            };
            for (std::size_t b = 0; b < array.bands(); ++b) {
                const std::optional<double> band_fill = b < fill.size() ? fill[b] : std::nullopt;
                // Converted once per band through sample_of, so a fill of 300 in a uint8 band is
                // written as 255.
                const T fill_value = to_sample<T>(band_fill.value_or(0.0));
                const T* src = samples.data() + b * array.plane_size();
                T* dst = result.data() + b * out_plane;
                for (std::uint32_t r = 0; r < window.height; ++r) {
                    std::int64_t row = 0;
                    // The row is tested once per line; when it is outside, the whole output line
                    // gets the fill value.
                    const bool row_inside = inside_of(window.row_off, r, height, row);
                    for (std::uint32_t c = 0; c < window.width; ++c) {
                        std::int64_t col = 0;
                        // With a raster 4 wide, col_off -1 and window width 3, the columns tried
                        // are -1, 0 and 1: one fill value, then source columns 0 and 1.
                        const bool inside = row_inside && inside_of(window.col_off, c, width, col);
                        // The source index is computed only when both tests passed, so row and col
                        // are then within the raster and the cast to size_t can't turn a negative
                        // into a huge offset.
                        dst[std::size_t{r} * window.width + c] =
                            inside ? src[static_cast<std::size_t>(row * width + col)] : fill_value;
                    }
                }
            }
            return result;
        },
        array.data().samples());
    return RasterArray::create(std::move(out), array.bands(), window.height, window.width);
}

// The inner call passes a typed vector, which selects the template overload rather than this
// function again. The parameter is owned here, so moving its buffer out leaves the caller's data
// alone, and with one band that buffer is handed back without copying samples.
RasterData deinterleave(RasterData samples, std::size_t bands) {
    return std::visit([&](auto& buffer) -> RasterData { return deinterleave(std::move(buffer), bands); },
                      samples.samples());
}

}  // namespace qv::geo::gis::raster_values
