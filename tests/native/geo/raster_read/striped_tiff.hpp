// Small striped TIFFs for the pixel readers' tests: the tags a test gives
// plus strips of raw bytes appended after the directory, with StripOffsets
// and StripByteCounts pointing at them (byte counts may be overridden to
// lie about the strips).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/tiff_builder.hpp"

namespace qv::geo::raster_read::testing {

using Bytes = std::vector<std::uint8_t>;
using formats::tiff::testing::TiffBuilder;
namespace tags = formats::tiff::testing::tiff_tags;

struct StripedTiff {
    bool big_endian = false;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bands = 1, bits = 8, format = 1, compression = 1;
    std::optional<std::uint32_t> rows_per_strip;
    std::vector<Bytes> strips;                      // in file byte order
    std::optional<std::vector<std::uint32_t>> byte_counts;  // what the tag claims
    std::function<void(TiffBuilder&)> extra;        // more tags
    Bytes trailer;                                  // bytes after the strips

    Bytes build() const {
        std::vector<std::uint32_t> offsets(strips.size(), 0);
        std::vector<std::uint32_t> counts;
        for (const Bytes& s : strips) counts.push_back(static_cast<std::uint32_t>(s.size()));
        if (byte_counts) counts = *byte_counts;
        const auto make = [&] {
            TiffBuilder b(big_endian, false);
            b.ifd();
            b.longs(tags::kWidth, {width}).longs(tags::kHeight, {height});
            b.shorts(tags::kBits, std::vector<std::uint16_t>(bands, bits));
            b.shorts(tags::kCompression, {compression}).shorts(tags::kPhotometric, {1});
            b.longs(tags::kStripOffsets, offsets).shorts(tags::kSamplesPerPixel, {bands});
            if (rows_per_strip) b.longs(tags::kRowsPerStrip, {*rows_per_strip});
            b.longs(tags::kStripByteCounts, counts);
            b.shorts(tags::kSampleFormat, std::vector<std::uint16_t>(bands, format));
            if (extra) extra(b);
            return b.build();
        };
        Bytes file = make();
        std::uint32_t at = static_cast<std::uint32_t>(file.size());
        for (std::size_t i = 0; i < strips.size(); ++i) {
            offsets[i] = at;
            at += static_cast<std::uint32_t>(strips[i].size());
        }
        file = make();
        for (const Bytes& s : strips) file.insert(file.end(), s.begin(), s.end());
        file.insert(file.end(), trailer.begin(), trailer.end());
        return file;
    }
};

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Samples of `size` bytes each in the given byte order.
template <class T>
Bytes encode(const std::vector<T>& values, bool big_endian) {
    Bytes out;
    for (T v : values) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            const std::size_t shift = 8 * (big_endian ? sizeof(T) - 1 - i : i);
            out.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
    }
    return out;
}

}  // namespace qv::geo::raster_read::testing
