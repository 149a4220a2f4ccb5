// Pixel values as the raster operations compute on them: every operation
// works in 64-bit floats and stores its result back in the raster's own
// dtype, so the conversion pair here fixes the rounding and clamping rules
// for all of them. Beside it, the two operations the readers and the Python
// functions share: the valid-sample mask and the copy of a window (partly
// outside the raster when a boundless read asks for it), and the split of
// pixel-interleaved samples into band planes.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "geo/gis/pixel_window.hpp"
#include "geo/gis/raster_array.hpp"

namespace qv::geo::gis::raster_values {

// One optional value per band (nodata, fill); a shorter list leaves the
// remaining bands without one.
using BandValues = std::vector<std::optional<double>>;

// Every sample as the double of the same value (exact for all seven dtypes).
std::vector<double> raster_to_f64(const RasterArray& array);

// Integers: rounded half away from zero, clamped to the type's range, NaN
// becomes 0. float32: nearest, ties to even, overflowing to an infinity of
// the same sign. float64: the buffer is taken over unchanged. Shape errors
// are RasterArray::create's.
GisResult<RasterArray> f64_to_raster_data(DType dtype, std::vector<double> values, std::size_t bands,
                                          std::size_t height, std::size_t width);

// One value as f64_to_raster_data converts it into samples of type T.
template <class T>
T sample_of(double v) noexcept {
    if constexpr (std::is_same_v<T, double>) {
        return v;
    } else if constexpr (std::is_same_v<T, float>) {
        // Beyond the largest float plus half its last step the nearest
        // value is an infinity; converting such a double is not defined
        // behaviour in C++, so it is spelled out.
        constexpr double kOverflow = 0x1.ffffffp127;
        if (std::abs(v) >= kOverflow) return static_cast<float>(std::copysign(std::numeric_limits<double>::infinity(), v));
        return static_cast<float>(v);
    } else {
        if (std::isnan(v)) return 0;
        // Most values are whole already (a burn value, a count): a whole
        // double below 2^62 survives the trip through an int64 unchanged,
        // and needs no rounding call.
        constexpr double kExactlyWhole = 4611686018427387904.0;
        const bool whole = std::abs(v) < kExactlyWhole && static_cast<double>(static_cast<std::int64_t>(v)) == v;
        const double rounded = whole ? v : std::round(v);  // half away from zero
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
        if (rounded <= lo) return std::numeric_limits<T>::min();
        if (rounded >= hi) return std::numeric_limits<T>::max();
        return static_cast<T>(rounded);
    }
}

// The sample value a band's nodata marks, compared as GDAL compares them:
// a float32 band holds the nodata rounded to float32 (a text such as
// -88.8888 names no float32, so comparing in double would mark nothing); an
// integer band the nodata truncated toward zero when it lies in the type's
// range (one outside it stays as it is and so marks no sample); float64 and
// NaN unchanged.
double nodata_key(DType dtype, double nodata) noexcept;
std::optional<double> nodata_key(DType dtype, const std::optional<double>& nodata) noexcept;
BandValues nodata_keys(DType dtype, const BandValues& nodata);

// One byte per sample, band-planar like the array: 1 when the sample is not
// NaN and differs from its band's nodata key (a NaN nodata excludes only
// NaN; 0.0 equals -0.0) and, where `existing` reaches, is 1 there too.
std::vector<std::uint8_t> valid_mask(const RasterArray& array, const BandValues& nodata,
                                     const std::vector<std::uint8_t>* existing = nullptr);

// The window's samples in the source dtype, shape (bands, window height,
// window width); a position outside the raster holds its band's fill value
// (0 without one) converted like any other value (NaN fill is 0 in the
// integer dtypes). A window of zero size is RasterArray::create's error.
GisResult<RasterArray> copy_window(const RasterArray& array, const BandValues& fill, const PixelWindow& window);

// Pixel-interleaved samples (each pixel's bands in order) as band planes.
// One band (or none) returns the input itself, without a copy. Trailing
// samples that do not make a whole pixel are dropped, and fewer samples than
// bands give an empty result, which the array's shape check then refuses.
template <class T>
std::vector<T> deinterleave(std::vector<T> samples, std::size_t bands) {
    if (bands <= 1) return samples;
    const std::size_t pixels = samples.size() / bands;
    std::vector<T> planes(pixels * bands);
    for (std::size_t b = 0; b < bands; ++b) {
        T* out = planes.data() + b * pixels;
        const T* in = samples.data() + b;
        for (std::size_t p = 0; p < pixels; ++p) out[p] = in[p * bands];
    }
    return planes;
}

// The same for every dtype of a RasterData.
RasterData deinterleave(RasterData samples, std::size_t bands);

}  // namespace qv::geo::gis::raster_values
