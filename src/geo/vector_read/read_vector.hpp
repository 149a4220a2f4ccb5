// Reading one local GeoJSON file into normalised features, the metadata
// record that describes them and the warnings of the read. The whole file
// is read and checked whatever is kept: the filters shrink the result, not
// the work. The file is read a chunk at a time and its features built one
// at a time (never its whole text nor one value tree of the whole
// document), so a reader that hands features on holds about one chunk and
// one feature (a Feature or bare geometry is its one feature). Nothing is
// kept between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"
#include "geo/vector_info/vector_info.hpp"

namespace qv::geo::vector_read {

// The longest GeoJSON file read: the text is held while it is read.
inline constexpr std::uint64_t kMaxGeoJsonFileBytes = std::uint64_t{512} << 20;

struct VectorReadOptions {
    // The layer name the document must have.
    std::optional<std::string> layer;
    // The property names to keep (order and duplicates do not matter).
    std::optional<std::vector<std::string>> columns;
    // (left, bottom, right, top): features whose geometry bounds touch it
    // are kept, edges and corners included.
    std::optional<gis::Bounds> bbox;
    // At most this many features, the first ones after the box filter.
    std::optional<std::uint64_t> limit;
};

struct VectorReadResult {
    // Path (as UTF-8 text, invalid bytes replaced), driver "GeoJSON", layer
    // name, one layer, and the summaries of the returned features: count,
    // geometry type, schema, bounds. CRS fields from the document's "crs"
    // member; georeferenced when there are bounds and a CRS.
    vector_info::VectorInfo info;
    // Normalised Feature objects, in document order.
    std::vector<nlohmann::json> features;
    // "empty_feature_set" when no feature is returned, then "missing_crs"
    // when the document names no CRS; the record holds a copy.
    std::vector<gis::RasterWarning> warnings;
};

// In this order, the first failure ending the read:
// - the path must exist (NotFound "path not found: {path}");
// - its extension must be json or geojson (validate_vector_path);
// - the file must be a regular file (never waited on: a FIFO is refused at
//   once) of UTF-8 text, at most kMaxGeoJsonFileBytes long (Io);
// - the text must be one GeoJSON value (parse_geojson_text);
// - a requested layer must be the document's (InvalidArgument
//   "missing_layer: GeoJSON source has layer Some(\"roads\"), not
//   \"rivers\"", None when the document has no layer name);
// - the document must normalise (normalize_features), and its "crs" member
//   must be usable (geojson_crs);
// - a box must be finite and ordered (InvalidBounds, as
//   gis::affine::validate_bounds_tuple refuses it).
// Strings and string views convert to the path.
// The whole text of a local JSON file, with the existence, regular-file,
// size and UTF-8 checks of read_vector (in its order) but any extension.
gis::GisResult<std::string> read_json_file_text(const std::filesystem::path& path);

gis::GisResult<VectorReadResult> read_vector(const std::filesystem::path& path, VectorReadOptions options = {});

// What read_vector returns but the features.
struct VectorStreamResult {
    vector_info::VectorInfo info;
    std::vector<gis::RasterWarning> warnings;
};

// read_vector, each returned feature handed to `take` in document order
// as soon as it is known to be returned, instead of kept. The refusals are
// read_vector's, in its order; the faults of the file's bytes, its nesting
// and a refused layer, CRS or box are known before any feature is handed
// on, while a fault of the text found by the parser, or a first feature
// that does not normalise, comes after earlier features were handed on
// (the caller drops them on failure). A file that changes while it is read
// is an Io "<path> changed while it was read". When `take` returns false
// nothing more is handed on, the rest of the text is still checked, and the
// read ends with an Io "feature consumer stopped the read" unless the text
// is refused.
gis::GisResult<VectorStreamResult> read_vector_streamed(const std::filesystem::path& path, VectorReadOptions options,
                                                        const std::function<bool(nlohmann::json&&)>& take);

}  // namespace qv::geo::vector_read
