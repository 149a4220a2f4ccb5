// Band-planar samples (all of band 0 row by row, then band 1, ...) into the
// pixel-interleaved order of a chunky TIFF strip: the sample of pixel p and
// band b moves from b·height·width + p to p·bands + b.
#pragma once

#include <span>
#include <vector>

#include "geo/gis/raster_array.hpp"

namespace qv::geo::raster_write {

// `samples` holds bands × height × width values (RasterArray's guarantee).
template <class T>
std::vector<T> interleave_bhw(std::span<const T> samples, const gis::RasterArray& array) {
    const std::size_t bands = array.bands();
    const std::size_t plane = array.plane_size();
    std::vector<T> out(samples.size());
    for (std::size_t b = 0; b < bands; ++b) {
        const T* source = samples.data() + b * plane;
        for (std::size_t p = 0; p < plane; ++p) out[p * bands + b] = source[p];
    }
    return out;
}

}  // namespace qv::geo::raster_write
