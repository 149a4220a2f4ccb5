// Test arrays with a distinct value in every sample, and what the engine's
// TIFF reader finds in a written file's directory.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "formats/files/regular_file.hpp"
#include "formats/tiff/tiff_decoder.hpp"
#include "geo/gis/raster_array.hpp"

namespace qv::geo::raster_write::testing {

// Sample i holds a value of its type that no other sample of a small
// array holds, negative for the signed and float types.
template <class T>
std::vector<T> distinct_samples(std::size_t count) {
    std::vector<T> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Steps of 0.25 from -1.5 are exact in binary, so float and double hold the same values:
        // sample 0 is -1.5 and sample 6 is 0.
        if constexpr (std::is_floating_point_v<T>) {
            out[i] = static_cast<T>(-1.5 + 0.25 * static_cast<double>(i));
        } else if constexpr (std::is_signed_v<T>) {
            // The remainder keeps values within -10000 to 9999, which fits int16. Values repeat
            // from sample 20000 on.
            out[i] = static_cast<T>(static_cast<long long>(i % 20000) - 10000);
        } else {
            // The cast wraps: for uint8, sample 36 gives 255 and sample 37 gives 262 - 256 = 6. As
            // 7 is odd, no value repeats within the first 256 samples.
            out[i] = static_cast<T>(i * 7 + 3);
        }
    }
    return out;
}

inline gis::RasterArray distinct_array(gis::DType dtype, std::size_t bands, std::size_t height, std::size_t width) {
    const std::size_t n = bands * height * width;
    gis::RasterData data;
    // create() receives no dtype, so the element type of the vector chosen here is what carries
    // it.
    switch (dtype) {
        case gis::DType::UInt8: data = distinct_samples<std::uint8_t>(n); break;
        case gis::DType::Int16: data = distinct_samples<std::int16_t>(n); break;
        case gis::DType::UInt16: data = distinct_samples<std::uint16_t>(n); break;
        case gis::DType::Int32: data = distinct_samples<std::int32_t>(n); break;
        case gis::DType::UInt32: data = distinct_samples<std::uint32_t>(n); break;
        case gis::DType::Float32: data = distinct_samples<float>(n); break;
        case gis::DType::Float64: data = distinct_samples<double>(n); break;
    }
    return *gis::RasterArray::create(std::move(data), bands, height, width);
}

// The directory of the first image, tag by tag.
class WrittenTiff {
public:
    // A failed open or decode leaves decoder_ empty instead of throwing. Check ok() first, because
    // the other methods dereference decoder_ directly.
    explicit WrittenTiff(const std::string& path) {
        auto file = formats::files::RegularFile::open(path);
        if (!file.ok()) return;
        source_.emplace(std::move(file).value());
        // The decoder is opened on the member, not on a local, so source_ has to be filled first.
        auto decoder = formats::tiff::TiffDecoder::open(*source_);
        if (decoder.ok()) decoder_.emplace(std::move(decoder).value());
    }
    bool ok() const { return decoder_.has_value(); }
    formats::tiff::TiffDecoder& decoder() { return *decoder_; }
    bool has(std::uint16_t tag) const { return decoder_->has_tag(tag); }
    // A read error, an absent tag and a value that is no unsigned list all give an empty list;
    // has() tells whether the tag is there.
    std::vector<std::uint64_t> numbers(std::uint16_t tag) {
        auto value = decoder_->tag_value(tag);
        if (!value.ok() || !value->has_value()) return {};
        auto list = (*value)->unsigned_list();
        return list.ok() ? *list : std::vector<std::uint64_t>{};
    }
    // Keeps the order of the directory's entries and drops no duplicates, so a test can check the
    // order as well.
    std::vector<std::uint16_t> tags() const {
        std::vector<std::uint16_t> out;
        for (const auto& entry : decoder_->directory().entries()) out.push_back(entry.tag);
        return out;
    }

private:
    // Declared before decoder_ so that it is destroyed after the decoder opened on it.
    std::optional<formats::tiff::FileByteSource> source_;
    std::optional<formats::tiff::TiffDecoder> decoder_;
};

using Numbers = std::vector<std::uint64_t>;

}  // namespace qv::geo::raster_write::testing
