// A local GeoJSON file as a text read a chunk at a time, once per pass, so
// that a reader never holds its whole text: one buffer of a fixed size is
// all the memory it takes.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/files/regular_file.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/vector_read/geojson_stream.hpp"

namespace qv::geo::vector_read {

class GeoJsonFileText final : public TextChunks {
public:
    // The bytes a pass reads at a time.
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

    // The regular file at `path` (formats::RegularFile::open: never waited
    // on), refused when longer than `max_bytes` with the Io error
    // "<what> is larger than <max_bytes> bytes: <path>". Its text is the
    // length it had when opened.
    static gis::GisResult<GeoJsonFileText> open(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                std::string_view what);

    gis::GisResult<void> rewind() override;
    gis::GisResult<std::string_view> next() override;

    // Io "<path> changed while it was read" when the file's length or
    // modification time is no longer what it was when opened: the passes
    // may then have read different texts.
    gis::GisResult<void> unchanged() const;

private:
    GeoJsonFileText(formats::files::RegularFile file, std::string path, const struct stat& opened)
        : file_(std::move(file)), path_(std::move(path)), opened_(opened) {}

    gis::GisError changed() const;

    formats::files::RegularFile file_;
    std::string path_;
    struct stat opened_ {};
    std::uint64_t offset_ = 0;
    std::vector<char> buffer_;
};

}  // namespace qv::geo::vector_read
