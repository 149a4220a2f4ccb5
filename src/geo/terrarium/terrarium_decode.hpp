// Terrarium elevation pixels: each pixel's red, green and blue bytes encode
// one height, R * 256 + G + B / 256 - 32768 metres, exactly representable
// in 32-bit floats. Pixels or a whole image file become a one-band float32
// raster; terrarium_info is the record both the decoder and the DEM
// builder attach to their heights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::terrarium {

// Interleaved RGB bytes, height * width * 3 of them, rows from the top.
// Errors (InvalidShape): "shape_mismatch: Terrarium tile is too large" when
// the sizes overflow, "shape_mismatch: Terrarium input must be shaped
// (height, width, 3)" for another length, and the raster array's own
// "expected shape (height, width) or (bands, height, width)" for a zero
// side.
gis::GisResult<gis::RasterArray> decode_terrarium_rgb(std::span<const std::uint8_t> pixels, std::size_t height,
                                                      std::size_t width);

// An encoded image (PNG) decoded and reduced to RGB (grey repeated, alpha
// dropped, 16-bit samples scaled), then as above. A decoder failure is
// InvalidRaster "malformed_payload: invalid PNG: " and the decoder's text.
gis::GisResult<gis::RasterArray> decode_terrarium_png_bytes(std::span<const std::uint8_t> bytes);

// An image file (following links like open() does, but only a regular
// file, at most kMaxTerrariumFileBytes long) decoded as above; a file that
// cannot be read is Io with the system's text.
inline constexpr std::uint64_t kMaxTerrariumFileBytes = std::uint64_t{256} << 20;
gis::GisResult<gis::RasterArray> decode_terrarium_png_file(const std::string& path);

// The record of a height x width Terrarium raster over `bounds` in the CRS
// EPSG:`epsg_code`: driver "memory", one float32 band without nodata,
// height system "orthometric_egm96", transform, bounds and resolution from
// the bounds.
gis::RasterInfo terrarium_info(std::size_t height, std::size_t width, const gis::Bounds& bounds, std::uint32_t epsg_code);

// The record of a decoded tile on its own, in pixel coordinates: bounds
// (0, 0, width, height), transform (1, 0, 0, 0, -1, height), and, since a
// tile alone says nothing of where on the Earth it lies, no CRS and not
// georeferenced.
gis::RasterInfo terrarium_pixel_info(std::size_t height, std::size_t width);

}  // namespace qv::geo::terrarium
