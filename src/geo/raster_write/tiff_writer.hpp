// One raster array as one GeoTIFF file: classic little-endian TIFF, the
// strips from byte 8 (about a megabyte each, one row each under PackBits),
// the tag values and the directory after them. Rasters with a colour model
// (grey, RGB) are written in strips of the requested compression, each strip
// its own stream (compressed on several threads, written in strip order);
// the others go to the uncompressed manual writer. The file is created (or
// truncated) and always closed here, never removed: a failed write leaves
// it for the caller, except that layouts refused up front create nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "formats/files/output_file.hpp"
#include "formats/tiff/tiff_encoder.hpp"
#include "foundation/util/parallel_chunks.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/raster_write/write_options.hpp"

namespace qv::geo::raster_write {

// Errors: WriteFailed with the system's text for a file that cannot be
// created or written ("No such file or directory (os error 2)"), "file name
// contained an unexpected NUL byte", "Platform or format size limits
// exceeded"; the manual writer's layout refusals; the tag writer's errors.
// `threads` as write_tiff_to's.
gis::GisResult<void> write_tiff(const std::filesystem::path& path, const gis::RasterArray& array,
                                const WriteRasterOptions& options, unsigned threads = foundation::util::usable_thread_count());

// The refusals of write_tiff that come before the file is created: the
// manual writer's layout refusals, and a width or height beyond 32 bits.
gis::GisResult<void> check_tiff_layout(const gis::RasterArray& array, const WriteRasterOptions& options);

// The whole GeoTIFF into a file the caller created (and closes), which must
// be empty; the layout must have passed check_tiff_layout. Strips are
// compressed on up to `threads` threads; the bytes written are the same for
// every count.
gis::GisResult<void> write_tiff_to(formats::files::OutputFile& file, const gis::RasterArray& array,
                                   const WriteRasterOptions& options, unsigned threads = foundation::util::usable_thread_count());

// One instance per compression: the encoder stands after the header; writes
// the image and finishes the file.
template <formats::tiff::StripCompression C>
gis::GisResult<void> write_tiff_with_compression(formats::tiff::TiffEncoder& encoder, const gis::RasterArray& array,
                                                 const WriteRasterOptions& options,
                                                 unsigned threads = foundation::util::usable_thread_count());

// Tests only: the input bytes of the strips compressed together before
// they are written, in place of the default (nothing restores it), so that
// small images span many batches. A batch still holds one strip a thread.
void set_strip_batch_bytes_for_test(std::optional<std::uint64_t> bytes);

// Rows per strip: ceil(1000000 / row bytes), or 1 under PackBits.
std::uint64_t rows_per_strip(formats::tiff::StripCompression compression, std::uint64_t row_bytes) noexcept;

}  // namespace qv::geo::raster_write
