// The values of a directory entry the writer built, decoded for assertions.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "formats/tiff/tiff_encoder.hpp"

namespace qv::geo::raster_write::testing {

template <class T>
std::vector<T> values_of(const formats::tiff::EncodedEntry& entry) {
    // The integer division drops a trailing part shorter than T, so for 16-bit values 7 bytes
    // decode to 3.
    std::vector<T> out(entry.bytes.size() / sizeof(T));
    // Copying the bytes avoids reading them through a misaligned T pointer, and the guard keeps
    // the pointers of empty vectors out of memcpy.
    if (!out.empty()) std::memcpy(out.data(), entry.bytes.data(), out.size() * sizeof(T));
    return out;
}

inline std::vector<std::uint16_t> shorts(const formats::tiff::DirectoryBuilder& d, std::uint16_t tag) {
    const formats::tiff::EncodedEntry* e = d.find(tag);
    // An absent tag and an entry without bytes both give an empty vector, so comparing with {}
    // cannot tell them apart.
    return e ? values_of<std::uint16_t>(*e) : std::vector<std::uint16_t>{};
}

inline std::vector<double> doubles(const formats::tiff::DirectoryBuilder& d, std::uint16_t tag) {
    const formats::tiff::EncodedEntry* e = d.find(tag);
    return e ? values_of<double>(*e) : std::vector<double>{};
}

// The text without its closing NUL.
inline std::string ascii(const formats::tiff::DirectoryBuilder& d, std::uint16_t tag) {
    const formats::tiff::EncodedEntry* e = d.find(tag);
    if (!e || e->bytes.empty()) return {};
    return std::string(e->bytes.begin(), e->bytes.end() - 1);
}

}  // namespace qv::geo::raster_write::testing
